# Turtle, the key manager and the encrypted resource format (paths relative to src/pod/).
list(APPEND CORVANE_POD_SOURCES
  turtle/turtle.h turtle/turtle_reader.cpp turtle/iri.h turtle/iri.cpp
  turtle/turtle_writer.h turtle/turtle_writer.cpp
  keys/crypto_error.h keys/secure_random.h keys/secure_random.cpp
  keys/aes_cipher.h keys/aes_cipher.cpp keys/key_derivation.h keys/key_derivation.cpp
  keys/rsa_keys.h keys/rsa_keys.cpp
  keys/async_mutex.h keys/single_flight.h keys/background.h
  keys/key_texts.h keys/key_file_urls.h keys/key_file_urls.cpp keys/key_file_acl.h keys/key_file_acl.cpp
  keys/key_documents.h keys/key_documents.cpp
  keys/key_manager.h keys/key_manager_impl.h keys/key_manager.cpp keys/key_manager_files.cpp keys/key_change.cpp
)
