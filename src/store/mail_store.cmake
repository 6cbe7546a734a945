# Folder state, message operations, inbox delivery and sign-out reset; paths relative to src/store/.
list(APPEND CORVANE_STORE_SOURCES
  mail_store_values.h mail_store_values.cpp
  map_concurrently.h
  safe_file_names.h safe_file_names.cpp
  folder_state.h folder_state.cpp
  pod_mail_store.h message_ops.cpp received_files.cpp inbox_sync.cpp
  store_reset.h store_reset.cpp
)
