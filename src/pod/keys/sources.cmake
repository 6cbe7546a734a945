# Turtle, the key manager and the encrypted resource format (paths relative to src/pod/).
list(APPEND CORVANE_POD_SOURCES
  turtle/turtle.h turtle/turtle_reader.cpp turtle/iri.h turtle/iri.cpp
)
