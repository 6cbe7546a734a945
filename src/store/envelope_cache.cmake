# Envelopes (mail_crypto) and the local mail cache (mail_cache); paths relative to src/store/.
list(APPEND CORVANE_STORE_SOURCES
  envelope/mail_crypto_error.h
  envelope/mail_envelope.h envelope/mail_envelope.cpp
  envelope/envelope_crypto.h envelope/envelope_crypto.cpp
  envelope/mail_key_access.h envelope/mail_key_access.cpp
  envelope/mail_crypto.h envelope/mail_crypto.cpp
  envelope/pod_client_key_access.h envelope/pod_client_key_access.cpp
  cache/messages_by_file.h cache/messages_by_file.cpp
  cache/mail_cache_codec.h cache/mail_cache_codec.cpp
  cache/mail_cache.h cache/mail_cache.cpp
)
