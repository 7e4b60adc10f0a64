# Cross build for the box: Debian 12 armhf (32-bit ARM, hard float), with
# Debian's cross compiler and a sysroot of Debian's armhf -dev packages
# (scripts/setup --cross makes it). The armhf -dev packages cannot sit beside
# the native ones on one machine, hence the sysroot rather than multiarch.
# Test programs run under qemu-user with the sysroot as their library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(DEFINED ENV{TARN_ARMHF_SYSROOT})
  set(TARN_ARMHF_SYSROOT "$ENV{TARN_ARMHF_SYSROOT}")
elseif(NOT TARN_ARMHF_SYSROOT)
  set(TARN_ARMHF_SYSROOT /opt/tarn-armhf-sysroot)
endif()
if(NOT EXISTS "${TARN_ARMHF_SYSROOT}/usr/include")
  message(FATAL_ERROR "No armhf sysroot at ${TARN_ARMHF_SYSROOT}; run scripts/setup --cross")
endif()
set(CMAKE_SYSROOT "${TARN_ARMHF_SYSROOT}")
# Passed on to try_compile, which reads this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARN_ARMHF_SYSROOT)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (libmodbus) looks only in the sysroot.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
  "${TARN_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${TARN_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TARN_ARMHF_SYSROOT}")

find_program(TARN_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(TARN_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TARN_QEMU_ARM};-L;${TARN_ARMHF_SYSROOT}")
endif()
