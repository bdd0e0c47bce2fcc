# Orbisyn in a headless Ardour session (Ardour's Lua tool and dummy audio
# backend): a preset chosen in Ardour and saved leaves every parameter Ardour
# keeps equal to the plug-in's. Skips (77) where Ardour 7 is not installed.
# Ardour cannot load a sanitized library, so the sanitizer builds leave it out.
if(TARGET orbisyn AND NOT WIN32 AND NOT ORBISYN_SANITIZE)
  add_test(NAME ardour_preset_session
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ardour/ardour_session.sh $<TARGET_FILE:orbisyn>
                   $<TARGET_FILE:Orbisyn> ${CMAKE_CURRENT_BINARY_DIR}/ardour_session)
  set_tests_properties(ardour_preset_session PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
