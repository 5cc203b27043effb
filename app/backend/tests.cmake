# Extras of the backend folder's test program: render tests draw real QR codes with libqrencode.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(app_backend_tests PRIVATE PkgConfig::QRENCODE)
