# The Pod client: addresses, access control, listings and every Pod operation of the program (paths relative to src/pod/).
list(APPEND CORVANE_POD_SOURCES
  client/pod_paths.h client/pod_paths.cpp
  client/content_type.h client/content_type.cpp
  client/link_header.h client/link_header.cpp
  client/access_control.h client/access_control.cpp
  client/container_listing.h client/container_listing.cpp
  client/webid_profile.h client/webid_profile.cpp
  client/pod_client.h client/pod_client_impl.h client/pod_client.cpp
  client/pod_client_files.cpp client/pod_client_containers.cpp
  client/notifications.h client/notifications.cpp client/pod_client_notifications.cpp
  client/change_watch.h client/change_watch.cpp
)
