/* Uploads the picture that quorvin-cli wrote as wood.c and wood.h with
 * upload_wood(), the README's example (example.c, included below), on Mesa's
 * surfaceless EGL platform, and writes the texture as OpenGL holds it: every
 * texel drawn into an RGBA8 texture attached to a framebuffer and read back
 * with glReadPixels (RGBA, UNSIGNED_BYTE, texture row 0 first) into the file
 * named by the first argument. Where the uploaded texture can itself be
 * attached to a framebuffer (not every format is color-renderable), it is also
 * read back directly, into the file named by the second argument; otherwise
 * that file is not written.
 *
 * Built as it is: an OpenGL ES 3 context. Built with QUORVIN_DESKTOP_GL: a
 * desktop OpenGL 3.3 compatibility context, where the example takes its
 * desktop branch.
 *
 * Standard output: "FORMAT TYPE WIDTH HEIGHT" (the header's GL format and
 * type in hex). Exit status: 0 read back, 77 this OpenGL lacks the extension
 * the format needs (the reason on standard error), 1 failure. */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#ifdef QUORVIN_DESKTOP_GL
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#define GLSL_VERSION "#version 330\n"
#else
#include <GLES3/gl3.h>

#include <GLES2/gl2ext.h> /* after gl3.h: GL_BGRA_EXT */
#define GLSL_VERSION "#version 300 es\n"
#endif

#include "example.c"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kSkip = 77 };

static int Fail(const char* what, unsigned code) {
    fprintf(stderr, "upload: %s (0x%X)\n", what, code);
    return 1;
}

static int HasExtension(const char* list, const char* name) {
    const size_t length = strlen(name);
    const char* at = list;
    while (at && (at = strstr(at, name)) != NULL) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return 1;
        at += length;
    }
    return 0;
}

#ifndef QUORVIN_DESKTOP_GL
static int HasGlExtension(const char* name) {
    GLint count = 0;
    GLint i;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (i = 0; i < count; ++i)
        if (strcmp((const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i), name) == 0)
            return 1;
    return 0;
}
#endif

static int WriteFile(const char* path, const unsigned char* bytes, size_t size) {
    FILE* out = fopen(path, "wb");
    int ok = out && fwrite(bytes, 1, size, out) == size;
    if (out && fclose(out) != 0)
        ok = 0;
    return ok;
}

static GLuint Shader(GLenum kind, const char* source) {
    GLint ok = 0;
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, NULL, log);
        fprintf(stderr, "upload: shader: %s\n", log);
        return 0;
    }
    return shader;
}

/* One triangle covering the viewport; each fragment takes the texel under it. */
static const char kVertex[] =
    GLSL_VERSION "void main() {\n"
                 "    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1),\n"
                 "                       float((gl_VertexID & 2) * 2 - 1));\n"
                 "    gl_Position = vec4(corner, 0.0, 1.0);\n"
                 "}\n";
static const char kFragment[] =
    GLSL_VERSION "precision highp float;\n"
                 "uniform highp sampler2D picture;\n"
                 "out vec4 color;\n"
                 "void main() {\n"
                 "    color = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);\n"
                 "}\n";

static int Draw(GLuint texture) {
    GLuint vertex, fragment, program, vao;
    GLint ok = 0;
    if (!(vertex = Shader(GL_VERTEX_SHADER, kVertex)) ||
        !(fragment = Shader(GL_FRAGMENT_SHADER, kFragment)))
        return 0;
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
        return 0;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "picture"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glViewport(0, 0, wood_WIDTH, wood_HEIGHT);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    return 1;
}

int main(int argc, char** argv) {
#ifdef QUORVIN_DESKTOP_GL
    static const EGLenum kApi = EGL_OPENGL_API;
    static const EGLint kContext[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                      EGL_NONE};
#else
    static const EGLenum kApi = EGL_OPENGL_ES_API;
    static const EGLint kContext[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
#endif
    const size_t bytes = (size_t)wood_WIDTH * wood_HEIGHT * 4;
    unsigned char* drawn = malloc(bytes);
    unsigned char* direct = malloc(bytes);
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display;
    EGLContext context;
    EGLint major, minor;
    GLuint texture, target, framebuffers[2];
    GLenum error;
    int hasDirect;

    if (argc != 3 || !drawn || !direct)
        return Fail("usage: upload DRAWN DIRECT", 0);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return Fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)", 0);
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return Fail("eglInitialize", (unsigned)eglGetError());
    if (!HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context") ||
        !HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return Fail("EGL lacks EGL_KHR_no_config_context or EGL_KHR_surfaceless_context", 0);
    if (!eglBindAPI(kApi))
        return Fail("eglBindAPI", (unsigned)eglGetError());
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContext);
    if (context == EGL_NO_CONTEXT)
        return Fail("eglCreateContext", (unsigned)eglGetError());
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return Fail("eglMakeCurrent", (unsigned)eglGetError());

#ifndef QUORVIN_DESKTOP_GL
    if (wood_GL_FORMAT == GL_BGRA_EXT && !HasGlExtension("GL_EXT_texture_format_BGRA8888")) {
        fprintf(stderr, "%s has no GL_EXT_texture_format_BGRA8888: BGRA cannot be uploaded\n",
                (const char*)glGetString(GL_RENDERER));
        return kSkip;
    }
#endif

    texture = upload_wood();
    if ((error = glGetError()) != GL_NO_ERROR)
        return Fail("the upload failed", error);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, wood_WIDTH, wood_HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 NULL);
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if ((error = glCheckFramebufferStatus(GL_FRAMEBUFFER)) != GL_FRAMEBUFFER_COMPLETE)
        return Fail("the RGBA8 framebuffer is not complete", error);
    if (!Draw(texture))
        return Fail("drawing the texture", glGetError());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, wood_WIDTH, wood_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, drawn);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    hasDirect = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (hasDirect)
        glReadPixels(0, 0, wood_WIDTH, wood_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, direct);
    if ((error = glGetError()) != GL_NO_ERROR)
        return Fail("reading back", error);

    if (!WriteFile(argv[1], drawn, bytes) || (hasDirect && !WriteFile(argv[2], direct, bytes)))
        return Fail("writing the output files", 0);
    printf("0x%04X 0x%04X %d %d\n", (unsigned)wood_GL_FORMAT, (unsigned)wood_GL_TYPE,
           (int)wood_WIDTH, (int)wood_HEIGHT);
    free(drawn);
    free(direct);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
    return 0;
}
