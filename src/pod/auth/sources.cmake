# Solid-OIDC sign-in with DPoP-bound tokens: the signed-in session every Pod request goes
# through, its building blocks, and the device's secret stores.
find_package(Qt6Keychain REQUIRED)
list(APPEND CORVANE_POD_SOURCES
  auth/solid_session.h auth/solid_session.cpp auth/sign_in_error.h
  auth/base64url.h auth/base64url.cpp auth/random_token.h auth/random_token.cpp
  auth/jose.h auth/jose.cpp auth/dpop_proof.h auth/dpop_proof.cpp auth/dpop_nonces.h auth/dpop_nonces.cpp
  auth/pkce.h auth/pkce.cpp auth/id_token.h auth/id_token.cpp
  auth/plain_http.h auth/plain_http.cpp auth/provider_discovery.h auth/provider_discovery.cpp
  auth/client_identity.h auth/client_identity.cpp auth/token_endpoint.h auth/token_endpoint.cpp
  auth/loopback_receiver.h auth/loopback_receiver.cpp auth/webid_issuers.h auth/webid_issuers.cpp
  auth/refresh_gate.h auth/stored_session.h auth/stored_session.cpp
  auth/memory_secret_store.h auth/keychain_secret_store.h auth/keychain_secret_store.cpp
)
list(APPEND CORVANE_POD_LINKS Qt6Keychain::Qt6Keychain)
