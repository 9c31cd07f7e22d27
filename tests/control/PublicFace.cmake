# Run as cmake -DLIBRARY=path -P PublicFace.cmake: the library's exported names are its hosts'
# entry points and interfaces, not the engine's insides, which the hosts cannot call anyway.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE exported RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
foreach(entry
    "orbisk::VrmlHeadlessHost::LoadWorldAndWait" "orbisk::control::DllGetClassObject"
    "orbisk::StringToBstr" "orbisk::VariantClear" "orbisk::GetErrorInfo"
    "typeinfo for orbisk::IVrmlBrowser")
  string(FIND "${exported}" "${entry}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${LIBRARY} does not export ${entry}")
  endif()
endforeach()
# Nor the programs' own parts, which no installed header names.
foreach(inside "orbisk::MwSystem::" "orbisk::BrowserComponent::" "orbisk::Node::"
    "orbisk::control::MainWindowClose::")
  string(FIND "${exported}" "${inside}" at)
  if(NOT at EQUAL -1)
    message(SEND_ERROR "${LIBRARY} exports ${inside}, which no host calls")
  endif()
endforeach()
