# The renderer's example built inside this source tree, against the tree's
# own targets, and run as a test: the page holds the three labels' words.
add_executable(draw-labels ${CMAKE_CURRENT_LIST_DIR}/drawLabels.cpp)
target_link_libraries(draw-labels PRIVATE qvgraphics_render)
add_executable(plot-labels ${CMAKE_CURRENT_LIST_DIR}/plotLabels.cpp)
target_link_libraries(plot-labels PRIVATE qvgraphics_render)
if(QVGRAPHICS_BUILD_TESTS AND QVGRAPHICS_WITH_LATEX)
  add_test(NAME Examples.DrawLabelsWritesThePdf
    COMMAND sh -c "$<TARGET_FILE:draw-labels> \"$1\" && pdftotext -raw \"$1\" -" sh
            ${CMAKE_CURRENT_BINARY_DIR}/labels.pdf)
  # The examples keep the library's default confinement: where the kernel
  # cannot give it, they stop with the library's refusal (skipped, not passed).
  set(refused "TeX engine not run: this kernel")
  set_tests_properties(Examples.DrawLabelsWritesThePdf PROPERTIES
    PASS_REGULAR_EXPRESSION "Pressure drop[^\n]*kPa.*Temperatur.*Gauss:" SKIP_REGULAR_EXPRESSION "${refused}")
  # The plot's tick labels, axis titles and legend are all on the page.
  add_test(NAME Examples.PlotLabelsWritesThePngAndPdf
    COMMAND sh -c "$<TARGET_FILE:plot-labels> \"$1.png\" \"$1.pdf\" && pdftotext -raw \"$1.pdf\" -" sh
            ${CMAKE_CURRENT_BINARY_DIR}/plot)
  set_tests_properties(Examples.PlotLabelsWritesThePngAndPdf PROPERTIES
    PASS_REGULAR_EXPRESSION "0 2 4 6 8 10.*1\\.0.*Amplitude.*Time t \\[s\\].*A\\(t\\)"
    SKIP_REGULAR_EXPRESSION "${refused}")
endif()
