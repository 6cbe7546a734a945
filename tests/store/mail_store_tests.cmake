# Folder state, message operations and inbox delivery over the in-memory Pod (core).
corvane_test(mail_store_tests
  SOURCES memory_pod.h mail_store_fixture.h folder_state_test.cpp message_ops_test.cpp
  LINKS corvane_store
  LABELS core)

# Delivery between two users of the real Solid server and bad input (fixture solid_server).
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/mail_store_integration_test.cpp)
  corvane_test(mail_store_integration_tests
    SOURCES mail_store_integration_test.cpp
    LINKS corvane_store
    LABELS integration
    FIXTURES solid_server)
endif()
