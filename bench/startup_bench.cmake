# Start-up of the desktop program: time from process start to the first frame of the login
# screen, beside a minimal Qt Quick Material window started the same way in the same run.
# Run under a window system:  xvfb-run -a build/<dir>/bench/startup_bench [runs]
if(TARGET corvane)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick QuickControls2)
  corvane_bench(startup_bench_minimal_window SOURCES startup_bench_minimal_window.cpp
    LINKS Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
  corvane_bench(startup_bench SOURCES startup_bench.cpp LINKS Qt6::Core)
  target_compile_definitions(startup_bench PRIVATE
    CORVANE_PROGRAM="$<TARGET_FILE:corvane>"
    MINIMAL_WINDOW_PROGRAM="$<TARGET_FILE:startup_bench_minimal_window>")
  add_dependencies(startup_bench corvane startup_bench_minimal_window)
endif()
