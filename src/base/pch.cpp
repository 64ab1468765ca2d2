// Holds the precompiled header the libraries under src/ share (see CMakeLists.txt).
