# The editor's nine images, by resource id; their bytes are assembled into the
# library (.incbin).
set(ORBISYN_IMAGES
  "100|bg.png"
  "101|knob left.png"
  "102|knob middle.png"
  "103|knob right.png"
  "104|slider.png"
  "105|sliderbg.png"
  "106|waveforms.png"
  "107|switch.png"
  "108|fm.png")

function(orbisyn_embed_images out_var)
  set(dir ${CMAKE_SOURCE_DIR}/resources/img)
  set(asm "")
  set(table "")
  set(decls "")
  set(deps "")
  foreach(entry IN LISTS ORBISYN_IMAGES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 id)
    list(GET parts 1 file)
    list(APPEND deps "${dir}/${file}")
    string(APPEND asm
      "    \".pushsection .rodata\\n\"\n"
      "    \".balign 16\\n\"\n"
      "    \"orbisyn_image_${id}_begin:\\n\"\n"
      "    \".incbin \\\"${dir}/${file}\\\"\\n\"\n"
      "    \"orbisyn_image_${id}_end:\\n\"\n"
      "    \".byte 0\\n\"\n"
      "    \".popsection\\n\"\n")
    string(APPEND table "  {${id}, orbisyn_image_${id}_begin, orbisyn_image_${id}_end},\n")
    string(APPEND decls "extern const unsigned char orbisyn_image_${id}_begin[] __asm__(\"orbisyn_image_${id}_begin\");\n")
    string(APPEND decls "extern const unsigned char orbisyn_image_${id}_end[] __asm__(\"orbisyn_image_${id}_end\");\n")
  endforeach()
  set(src "// Generated at build time: the editor's PNG images, embedded by resource id.\n")
  string(APPEND src "#include \"ImageResources.h\"\n\n__asm__(\n${asm});\n\n${decls}\n")
  string(APPEND src "namespace {\nstruct Entry { int id; const unsigned char* begin; const unsigned char* end; };\n")
  string(APPEND src "const Entry kEntries[] = {\n${table}};\n}\n\n")
  string(APPEND src "ImageResource FindImageResource(int resourceId)\n{\n  for (const Entry& e : kEntries)\n")
  string(APPEND src "    if (e.id == resourceId)\n      return {e.begin, static_cast<size_t>(e.end - e.begin)};\n  return {};\n}\n")
  set(out ${CMAKE_BINARY_DIR}/generated/OrbisynImages.cpp)
  file(WRITE ${out}.new "${src}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${deps}")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
