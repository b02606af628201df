# Each check mode that exists runs against the real binary, headless.
# kelvo_check_mode(NAME flag args...)
function(kelvo_check_mode name)
  add_test(NAME check_${name} COMMAND kelvo ${ARGN})
  set_tests_properties(check_${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()
# The sample files a mode's input leaves out: mode | path | why.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CheckModesLeftOut.txt KELVO_LEFT_OUT_LINES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CheckModesLeftOut.txt)
# kelvo_left_out(MODE VAR): the paths, under tests/data, that MODE leaves out.
function(kelvo_left_out mode var)
  set(paths "")
  foreach(line IN LISTS KELVO_LEFT_OUT_LINES)
    if(line MATCHES "^${mode} \\| ([^|]+[^ |]) \\| ")
      list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${var} "${paths}" PARENT_SCOPE)
endfunction()
# kelvo_copy_folder(FROM TO MODE): TO made afresh as a copy of the folder FROM
# under tests/data, without the files MODE leaves out.
function(kelvo_copy_folder from to mode)
  kelvo_left_out(${mode} skipped)
  file(REMOVE_RECURSE ${to})
  file(MAKE_DIRECTORY ${to})
  file(GLOB_RECURSE files RELATIVE ${KELVO_FIXTURES_DIR}/${from} ${KELVO_FIXTURES_DIR}/${from}/*)
  foreach(file IN LISTS files)
    if(NOT "${from}/${file}" IN_LIST skipped)
      get_filename_component(dir ${to}/${file} DIRECTORY)
      file(COPY ${KELVO_FIXTURES_DIR}/${from}/${file} DESTINATION ${dir})
    endif()
  endforeach()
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
# All the sample files: the contact sheet takes the first 13 photos, enough
# for three pages, so a layout that fits one more row shows as two.
kelvo_check_mode(featuretest --featuretest ${KELVO_FIXTURES_DIR})
set_tests_properties(check_featuretest PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/jpeg/camera/Nikon D70.jpg")
# The camera folder of the sample shoot, and a RAW that LibRaw develops in
# full: the first photo with a RAW file is the one the mode develops.
if(EXISTS ${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON)
  set(KELVO_EXPORTTEST_FOLDER ${CMAKE_CURRENT_BINARY_DIR}/exporttest-photos)
  kelvo_copy_folder(shoot/DCIM/100CANON ${KELVO_EXPORTTEST_FOLDER} exporttest)
  file(COPY ${KELVO_FIXTURES_DIR}/raw/dng/colorchart.dng DESTINATION ${KELVO_EXPORTTEST_FOLDER})
  kelvo_check_mode(exporttest --exporttest ${KELVO_EXPORTTEST_FOLDER})
  set_tests_properties(check_exporttest PROPERTIES REQUIRED_FILES "${KELVO_EXPORTTEST_FOLDER}/IMG_0001.JPG")
endif()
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
# The timing pass reads every clip of the sample files as well, the camera
# card's among them (its AVCHD stream and its movie).
kelvo_check_mode(videotest_clips --videotest ${KELVO_FIXTURES_DIR})
set_tests_properties(check_videotest_clips PROPERTIES REQUIRED_FILES "${KELVO_FIXTURES_DIR}/video/small_video.mp4")
# The export edge cases make their own sample files; the work folder is the
# mode's own and stays for inspection after the run.
kelvo_check_mode(exportedge --exportedge ${CMAKE_CURRENT_BINARY_DIR}/exportedge-work)
# Whole export runs over a copy of the sample shoot, without the files
# CheckModesLeftOut.txt names for it.
set(KELVO_FLOW_SHOOT ${CMAKE_CURRENT_BINARY_DIR}/exportflow-shoot)
kelvo_copy_folder(shoot ${KELVO_FLOW_SHOOT} exportflow)
kelvo_check_mode(exportflow --exportflow ${KELVO_FLOW_SHOOT} ${CMAKE_CURRENT_BINARY_DIR}/exportflow-work)
set_tests_properties(check_exportflow PROPERTIES REQUIRED_FILES "${KELVO_FLOW_SHOOT}/DCIM/101NIKON/DSC_0201.JPG")
# The camera folder left out above, on its own: its two RAW-only photos have
# no picture to export, and the run must fail on them and on nothing else.
kelvo_check_mode(exportflow_canon --exportflow ${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON
                 ${CMAKE_CURRENT_BINARY_DIR}/exportflow-canon-work)
set(failed "failed \\[\"IMG_0002.CR3\", \"IMG_0003.CR3\", \"IMG_0002.CR3\", \"IMG_0003.CR3\"\\]")
set_tests_properties(check_exportflow_canon PROPERTIES
  REQUIRED_FILES "${KELVO_FIXTURES_DIR}/shoot/DCIM/100CANON/IMG_0002.CR3"
  PASS_REGULAR_EXPRESSION "FAIL next to originals: every still exported  \\(3/7, ${failed}\\)"
  FAIL_REGULAR_EXPRESSION "FAIL [^\n]*(memory stays bounded|no leak|within 2 MB|originals unchanged|in each folder|Export folder marked|not marked|doesn't list)")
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
# The matrix once more over every still of the sample files, each photo (a
# RAW with the JPEG beside it counts as one) in a folder of its own, so that
# each is the one sample of its kind there; byte-identical copies run once.
# The list of folders and what each holds is written to
# exportmatrix-inputs.txt beside the folders.
set(KELVO_STILL_EXTENSIONS jpg jpeg heic heif hif png tif tiff webp cr2 cr3 crw nef nrw arw srf sr2 raf orf rw2
    pef dng srw 3fr iiq x3f erf rwl mrw kdc dcr)
kelvo_left_out(exportmatrix KELVO_MATRIX_LEFT_OUT)
set(KELVO_MATRIX_INPUTS ${CMAKE_CURRENT_BINARY_DIR}/exportmatrix-inputs)
file(REMOVE_RECURSE ${KELVO_MATRIX_INPUTS})
file(GLOB_RECURSE KELVO_ALL_SAMPLES RELATIVE ${KELVO_FIXTURES_DIR} ${KELVO_FIXTURES_DIR}/*)
list(SORT KELVO_ALL_SAMPLES)
set(KELVO_MATRIX_PHOTOS "")
# RAW files first, each a photo of its own (fixture.nef and fixture.orf stay
# two); then the other stills, each joining the RAW of its name when there is
# one (IMG_0001.CR2 with IMG_0001.JPG).
foreach(pass raw image)
  foreach(file IN LISTS KELVO_ALL_SAMPLES)
    get_filename_component(ext ${file} LAST_EXT)
    string(TOLOWER "${ext}" ext)
    string(REGEX REPLACE "^\\." "" ext "${ext}")
    list(FIND KELVO_STILL_EXTENSIONS "${ext}" at)
    if(at LESS 0 OR (pass STREQUAL "raw" AND at LESS 9) OR (pass STREQUAL "image" AND at GREATER 8))
      continue()
    endif()
    get_filename_component(dir ${file} DIRECTORY)
    get_filename_component(stem ${file} NAME_WLE)
    string(TOLOWER "${dir}/${stem}" key)
    string(MAKE_C_IDENTIFIER "${key}" id)
    if(pass STREQUAL "raw")
      string(MAKE_C_IDENTIFIER "${key}_${ext}" id)
    else()
      foreach(raw IN LISTS KELVO_STILL_EXTENSIONS)
        string(MAKE_C_IDENTIFIER "${key}_${raw}" paired)
        if(DEFINED KELVO_PHOTO_${paired})
          set(id ${paired})
        endif()
      endforeach()
    endif()
    if(NOT DEFINED KELVO_PHOTO_${id})
      list(APPEND KELVO_MATRIX_PHOTOS ${id})
    endif()
    list(APPEND KELVO_PHOTO_${id} "${file}")
  endforeach()
endforeach()
set(KELVO_MATRIX_LOG "# folder: files (under tests/data)\n")
set(KELVO_SEEN_HASHES "")
foreach(id IN LISTS KELVO_MATRIX_PHOTOS)
  set(files "")
  set(hash "")
  foreach(file IN LISTS KELVO_PHOTO_${id})
    if("${file}" IN_LIST KELVO_MATRIX_LEFT_OUT)
      string(APPEND KELVO_MATRIX_LOG "left out (CheckModesLeftOut.txt): ${file}\n")
    else()
      list(APPEND files "${file}")
      file(SHA256 ${KELVO_FIXTURES_DIR}/${file} h)
      string(APPEND hash "${h}")
    endif()
  endforeach()
  if(NOT files)
    continue()
  endif()
  string(REPLACE ";" ", " shown "${files}")
  string(SHA256 hash "${hash}")
  if(hash IN_LIST KELVO_SEEN_HASHES)
    string(APPEND KELVO_MATRIX_LOG "byte copy, not run again: ${shown}\n")
    continue()
  endif()
  list(APPEND KELVO_SEEN_HASHES ${hash})
  foreach(file IN LISTS files)
    file(COPY ${KELVO_FIXTURES_DIR}/${file} DESTINATION ${KELVO_MATRIX_INPUTS}/${id})
  endforeach()
  string(APPEND KELVO_MATRIX_LOG "${id}: ${shown}\n")
  kelvo_check_mode(exportmatrix_${id} --exportmatrix ${KELVO_MATRIX_INPUTS}/${id}
                   ${CMAKE_CURRENT_BINARY_DIR}/exportmatrix-each/${id})
  # A full-size HEIC sample takes minutes on a busy machine.
  set_tests_properties(check_exportmatrix_${id} PROPERTIES TIMEOUT 1200)
endforeach()
file(WRITE ${KELVO_MATRIX_INPUTS}/exportmatrix-inputs.txt "${KELVO_MATRIX_LOG}")
