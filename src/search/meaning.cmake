target_sources(larkspan_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WordPieceTokenizer.h ${CMAKE_CURRENT_LIST_DIR}/WordPieceTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddingModel.h ${CMAKE_CURRENT_LIST_DIR}/EmbeddingModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddingEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderKernels.h ${CMAKE_CURRENT_LIST_DIR}/EncoderKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderBlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeaningVectors.h ${CMAKE_CURRENT_LIST_DIR}/MeaningVectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeaningIndex.h ${CMAKE_CURRENT_LIST_DIR}/MeaningIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HybridSearch.h ${CMAKE_CURRENT_LIST_DIR}/HybridSearch.cpp
)

# OpenBLAS is opened on first use (EncoderBlas.cpp), not linked: linked, it starts its threads before
# main(); only its header cblas.h is used at build time.
target_link_libraries(larkspan_core PUBLIC ${CMAKE_DL_LIBS})

# Vectorised exp for the encoder's softmax (SLEEF, 1 ulp) where the build machine has it; the library
# is opened by the first softmax (EncoderKernels.cpp), not linked, as meaning search is off unless
# turned on. Plain libm without it.
find_library(SLEEF_LIBRARY sleef)
find_path(SLEEF_INCLUDE_DIR sleef.h)
if(SLEEF_LIBRARY AND SLEEF_INCLUDE_DIR)
  target_compile_definitions(larkspan_core PRIVATE LARKSPAN_HAVE_SLEEF=1)
endif()
