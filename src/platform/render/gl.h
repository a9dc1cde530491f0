#pragma once

// OpenGL for the renderer: 3.3 core on the desktop, ES 3.0 (WebGL 2) in the browser. The game
// uses only what both have, and its shaders are written once, in the language both read, each
// headed by kGlslHeader.
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
namespace engine::render {
inline constexpr const char* kGlslHeader = "#version 300 es\nprecision highp float;\n";
}  // namespace engine::render
#else
#include <GL/gl.h>
#include <GL/glext.h>
namespace engine::render {
inline constexpr const char* kGlslHeader = "#version 330 core\n";
}  // namespace engine::render
#endif
