# The hardening a distribution builds with, each flag only where the compiler
# and linker take it: -fcf-protection, for one, is x86's alone, and RELRO is
# ELF's. The Windows program is built with it too.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

add_library(planner-hardening INTERFACE)
if(HARDENED)
    # _FORTIFY_SOURCE works only on optimised code, as in a release build.
    target_compile_definitions(planner-hardening INTERFACE _FORTIFY_SOURCE=2)
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "compilerTakes${flag}" accepted)
        check_cxx_compiler_flag(${flag} ${accepted})
        if(${accepted})
            target_compile_options(planner-hardening INTERFACE ${flag})
        endif()
    endforeach()
    # MinGW-w64 links the stack protector's runtime only where it is asked to.
    if(compilerTakes_fstack_protector_strong)
        target_link_options(planner-hardening INTERFACE -fstack-protector-strong)
    endif()
    foreach(flag -Wl,-z,relro -Wl,-z,now)
        string(MAKE_C_IDENTIFIER "linkerTakes${flag}" accepted)
        check_linker_flag(CXX ${flag} ${accepted})
        if(${accepted})
            target_link_options(planner-hardening INTERFACE ${flag})
        endif()
    endforeach()
endif()
