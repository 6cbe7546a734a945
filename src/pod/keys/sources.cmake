# Turtle, the key manager and the encrypted resource format (paths relative to src/pod/).
# The cryptographic primitives they use come from corvane_crypto (src/crypto).
list(APPEND CORVANE_POD_SOURCES
  turtle/turtle.h turtle/turtle_reader.cpp turtle/iri.h turtle/iri.cpp
  turtle/turtle_writer.h turtle/turtle_writer.cpp
  keys/key_derivation.h keys/key_derivation.cpp
  keys/async_mutex.h keys/single_flight.h
  keys/key_texts.h keys/key_file_urls.h keys/key_file_urls.cpp keys/key_file_acl.h keys/key_file_acl.cpp
  keys/key_documents.h keys/key_documents.cpp
  keys/key_manager.h keys/key_manager_impl.h keys/key_manager.cpp keys/key_manager_files.cpp keys/key_change.cpp
)
