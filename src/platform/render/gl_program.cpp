/*
 * Builds an OpenGL program from two shader texts, compiling each and then linking them. When a
 * step fails, the driver's log goes into the error text and the objects made so far are deleted,
 * so the caller has nothing to release. A GL context must be current on the calling thread.
 */
#include "platform/render/gl_program.h"

namespace engine::render {

namespace {

GLuint compile(GLenum type, const std::string& defines, const char* source, const char* name,
               std::string& error) {
    const GLuint shader = glCreateShader(type);
    // GLSL wants the #version line before anything else, so the header leads and the defines
    // follow it.
    const char* const parts[] = {kGlslHeader, defines.c_str(), source};
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("the ") + name + " shader does not compile: " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint link_program(const std::string& defines, const char* vertex, const char* fragment,
                    const char* name, std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, defines, vertex, name, error);
    if (vs == 0) return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, defines, fragment, name, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL keeps an attached shader until its program is deleted, so from here on deleting the
    // program frees all three.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("the ") + name + " shader does not link: " + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace engine::render
