target_sources(larkspan_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WordPieceTokenizer.h ${CMAKE_CURRENT_LIST_DIR}/WordPieceTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddingModel.h ${CMAKE_CURRENT_LIST_DIR}/EmbeddingModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddingEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderKernels.h ${CMAKE_CURRENT_LIST_DIR}/EncoderKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeaningIndex.h ${CMAKE_CURRENT_LIST_DIR}/MeaningIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HybridSearch.h ${CMAKE_CURRENT_LIST_DIR}/HybridSearch.cpp
)
