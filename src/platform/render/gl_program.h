#pragma once

#include <string>

#include "platform/render/gl.h"

namespace engine::render {

// A shader program from a vertex and a fragment shader's text, each headed by kGlslHeader and
// then by `defines`. Returns 0 and says in `error` what failed (naming the program `name`) when a
// shader does not compile or the program does not link.
GLuint link_program(const std::string& defines, const char* vertex, const char* fragment,
                    const char* name, std::string& error);

}  // namespace engine::render
