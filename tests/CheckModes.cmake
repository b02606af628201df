# Each check mode that exists runs against the real binary, headless.
# kelvo_check_mode(NAME flag args...)
function(kelvo_check_mode name)
  add_test(NAME check_${name} COMMAND kelvo ${ARGN})
  set_tests_properties(check_${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KELVO_FIXTURES=${KELVO_FIXTURES_DIR}"
    TIMEOUT 600)
endfunction()
kelvo_check_mode(xmptest --xmptest)
kelvo_check_mode(rawtest --rawtest ${KELVO_FIXTURES_DIR}/raw)
kelvo_check_mode(bench --bench ${KELVO_FIXTURES_DIR})
kelvo_check_mode(v15test --v15test)
kelvo_check_mode(v15test_keys --v15test keys)
kelvo_check_mode(v15test_zoom --v15test zoomview lockzoom)
