# Solid-OIDC sign-in with DPoP-bound tokens: the signed-in session every Pod request goes through.
list(APPEND CORVANE_POD_SOURCES
  auth/solid_session.h
)
