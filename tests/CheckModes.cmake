# Each check mode that exists runs against the real binary, headless.
# kelvo_check_mode(NAME flag args...)
function(kelvo_check_mode name)
  add_test(NAME check_${name} COMMAND kelvo ${ARGN})
  set_tests_properties(check_${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()
kelvo_check_mode(xmptest --xmptest)
kelvo_check_mode(rawtest --rawtest ${KELVO_FIXTURES_DIR}/raw)
kelvo_check_mode(bench --bench ${KELVO_FIXTURES_DIR})
# Without their sample files these two would pass over an empty folder; ctest
# reports them as not run, naming the missing file, instead.
set_tests_properties(check_rawtest PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/raw/dng/colorchart.dng")
set_tests_properties(check_bench PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON/IMG_0001.JPG")
kelvo_check_mode(v15test --v15test)
kelvo_check_mode(v15test_keys --v15test keys)
kelvo_check_mode(v15test_zoom --v15test zoomview lockzoom)
kelvo_check_mode(v15test_slideshow --v15test slideshow)
kelvo_check_mode(featuretest --featuretest ${KELVO_FIXTURES_DIR}/jpeg/camera)
set_tests_properties(check_featuretest PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/jpeg/camera/Nikon D70.jpg")
kelvo_check_mode(exporttest --exporttest ${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON)
set_tests_properties(check_exporttest PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON/IMG_0001.JPG")
kelvo_check_mode(v15test_frame --v15test frame)
kelvo_check_mode(v15test_gpx --v15test gpx)
# Locations written into copies of every JPEG, HEIC and DNG sample (the
# shoot's copies included); the mode reads one folder and copies its files
# itself, so the samples are gathered into one, made afresh at configure time.
# Files left out, one line each with the reason: none. Every sample takes a
# location, including the truncated DNG and JPEG, the HEICs without Exif and
# the RAWs without image data (their pixels are absent before and after).
set(KELVO_GPS_FOLDER ${CMAKE_CURRENT_BINARY_DIR}/gpswrite-samples)
file(REMOVE_RECURSE ${KELVO_GPS_FOLDER})
file(MAKE_DIRECTORY ${KELVO_GPS_FOLDER})
file(GLOB_RECURSE KELVO_GPS_CANDIDATES LIST_DIRECTORIES false ${KELVO_FIXTURES_DIR}/*)
set(KELVO_GPS_NAMES "")
foreach(sample IN LISTS KELVO_GPS_CANDIDATES)
  get_filename_component(name ${sample} NAME)
  string(TOLOWER ${name} lower)
  if(NOT lower MATCHES "\\.(jpg|jpeg|heic|heif|hif|dng)$")
    continue()
  endif()
  # One folder: two samples of the same name would hide one of them.
  if(name IN_LIST KELVO_GPS_NAMES)
    message(FATAL_ERROR "Two location-writing samples are named ${name}; rename one")
  endif()
  list(APPEND KELVO_GPS_NAMES ${name})
  file(COPY ${sample} DESTINATION ${KELVO_GPS_FOLDER})
endforeach()
kelvo_check_mode(gpswritetest --gpswritetest ${KELVO_GPS_FOLDER})
set_tests_properties(check_gpswritetest PROPERTIES REQUIRED_FILES
  "${KELVO_GPS_FOLDER}/Stonehenge.heic;${KELVO_GPS_FOLDER}/cheers_1440x960.heic;${KELVO_GPS_FOLDER}/DNG.dng")
kelvo_check_mode(updatetest --updatetest)
# The folder pass over the sample shoot: it analyses every photo with the
# models, and without them or the shoot it would measure nothing.
kelvo_check_mode(updatetest_folder --updatetest ${KELVO_FIXTURES_DIR}/shoot)
set_tests_properties(check_updatetest_folder PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/shoot/DCIM/101NIKON/DSC_0201.JPG")
kelvo_check_mode(storetest --storetest)
kelvo_check_mode(videotest --videotest)
# The timing pass reads the repository's own clips as well.
kelvo_check_mode(videotest_clips --videotest ${KELVO_FIXTURES_DIR}/video)
set_tests_properties(check_videotest_clips PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/video/small_video.mp4")
# The export edge cases make their own sample files; the work folder is the
# mode's own and stays for inspection after the run.
kelvo_check_mode(exportedge --exportedge ${CMAKE_CURRENT_BINARY_DIR}/exportedge-work)
# Whole export runs over a copy of the sample shoot. Its 100CANON folder is
# left out: two of its RAW-only photos have had their image data removed, so
# no export of them can succeed, and the mode rightly counts them as failed.
set(KELVO_FLOW_SHOOT ${CMAKE_CURRENT_BINARY_DIR}/exportflow-shoot)
file(REMOVE_RECURSE ${KELVO_FLOW_SHOOT})
foreach(part DCIM/101NIKON DCIM/102NIKON PRIVATE)
  if(EXISTS ${KELVO_FIXTURES_DIR}/shoot/${part})
    get_filename_component(parent ${KELVO_FLOW_SHOOT}/${part} DIRECTORY)
    file(COPY ${KELVO_FIXTURES_DIR}/shoot/${part} DESTINATION ${parent})
  endif()
endforeach()
kelvo_check_mode(exportflow --exportflow ${KELVO_FLOW_SHOOT} ${CMAKE_CURRENT_BINARY_DIR}/exportflow-work)
set_tests_properties(check_exportflow PROPERTIES REQUIRED_FILES "${KELVO_FLOW_SHOOT}/DCIM/101NIKON/DSC_0201.JPG")
# The matrix of export cases over one photo of each kind; the folder is laid
# out (and its RAW+JPEG pair and PNG made) by a test of its own first.
add_executable(exportmatrix_samples ${CMAKE_CURRENT_SOURCE_DIR}/tools/ExportMatrixSamples.cpp)
target_link_libraries(exportmatrix_samples PRIVATE kelvo_all)
target_include_directories(exportmatrix_samples PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(KELVO_MATRIX_FOLDER ${CMAKE_CURRENT_BINARY_DIR}/exportmatrix-samples)
add_test(NAME check_exportmatrix_samples
  COMMAND exportmatrix_samples ${KELVO_FIXTURES_DIR} ${KELVO_MATRIX_FOLDER})
set_tests_properties(check_exportmatrix_samples PROPERTIES FIXTURES_SETUP exportmatrix_samples
  REQUIRED_FILES "${KELVO_FIXTURES_DIR}/raw/dng/colorchart.dng")
kelvo_check_mode(exportmatrix --exportmatrix ${KELVO_MATRIX_FOLDER} ${CMAKE_CURRENT_BINARY_DIR}/exportmatrix-out)
set_tests_properties(check_exportmatrix PROPERTIES FIXTURES_REQUIRED exportmatrix_samples)
