# The readers as other programs take them: <msa/model.h>, <msa/milkshape.h>
# (the games' reading and the writer, in the model reader's archive),
# <msa/tga.h> and <msa/image.h>, static archives libmsa_model_reader.a, libmsa_tga_reader.a
# and libmsa_image_reader.a (which needs libpng and libjpeg), a CMake package
# (find_package(msa CONFIG): msa::model_reader, msa::tga_reader,
# msa::image_reader) and msa.pc. In an installed archive only the public calls are global symbols:
# the helpers (normalize, cross, the number scanners, ...) are made local, so
# they can never clash with a program's own.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

find_program(MSA_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
set(MSA_ARCHIVE_DIR ${PROJECT_BINARY_DIR}/msa-lib)

# One relocatable object of the library's objects with every hidden symbol
# made local, and every other one outside namespace msa too: an unoptimised
# build emits the standard library's templates as weak globals, which must
# not stand in for a program's own. Their COMDAT groups go too: the linker
# keeps one copy of a group for the whole program, and had it kept another
# archive's or the program's, the local copy the library calls would be gone.
function(msa_public_archive target name)
    set(archive ${MSA_ARCHIVE_DIR}/lib${name}.a)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MSA_ARCHIVE_DIR}
        COMMAND ${CMAKE_LINKER} -r -o ${object} --whole-archive $<TARGET_FILE:${target}>
        COMMAND ${MSA_OBJCOPY} --localize-hidden --wildcard --keep-global-symbol=_ZN3msa* --remove-section=.group ${object}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        COMMAND ${CMAKE_AR} qc ${archive} ${object}
        COMMAND ${CMAKE_RANLIB} ${archive}
        DEPENDS ${target}
        COMMENT "Making lib${name}.a with public symbols only"
        VERBATIM)
    add_custom_target(${name}_archive ALL DEPENDS ${archive})
    install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

msa_public_archive(model_reader msa_model_reader)
msa_public_archive(tga_reader msa_tga_reader)
msa_public_archive(image_reader msa_image_reader)

install(FILES ${PROJECT_SOURCE_DIR}/model/include/msa/model.h
    ${PROJECT_SOURCE_DIR}/model/include/msa/milkshape.h ${PROJECT_SOURCE_DIR}/model/include/msa/pose.h
    ${PROJECT_SOURCE_DIR}/texture/include/msa/tga.h
    ${PROJECT_SOURCE_DIR}/image/include/msa/image.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/msa)

# Both files find the installed tree from where they stand, so the tree may
# be installed under any prefix or moved.
set(MSA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/msa)
file(RELATIVE_PATH MSA_CMAKE_TO_PREFIX /prefix/${MSA_CMAKE_DIR} /prefix)
file(RELATIVE_PATH MSA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/msaConfig.cmake.in ${PROJECT_BINARY_DIR}/msaConfig.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/msa.pc.in ${PROJECT_BINARY_DIR}/msa.pc @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/msaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/msaConfig.cmake ${PROJECT_BINARY_DIR}/msaConfigVersion.cmake
    DESTINATION ${MSA_CMAKE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/msa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
