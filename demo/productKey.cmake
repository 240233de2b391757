# The demo product's registry key (the first R line of its install script):
# the key whose value MAIN names the installed product's folder. Read before
# the uninstaller is configured, so that its build setting
# UNINSTALL_PRODUCT_KEY takes it unless the setting is given.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/setup.dat.in demo_product_key_lines REGEX "^R:")
list(GET demo_product_key_lines 0 demo_product_key_line)
string(SUBSTRING "${demo_product_key_line}" 2 -1 DEMO_PRODUCT_KEY)
# A build folder configured before the demo set it holds the earlier fixed
# default: that one gives way too.
if(UNINSTALL_PRODUCT_KEY STREQUAL "Software\\Velmora Interactive Studio\\Vexa 2")
  unset(UNINSTALL_PRODUCT_KEY CACHE)
endif()
if(NOT UNINSTALL_PRODUCT_KEY)
  set(UNINSTALL_PRODUCT_KEY "${DEMO_PRODUCT_KEY}")
endif()
