// The OpenGL device's resources: surfaces and the framebuffers that bind
// them, textures, their uploads, copies and samplers.

#include <GL/glcorearb.h>

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlFormats.h"
#include "gfx/gl/GlSurface.h"

namespace engine {

namespace {

// Only the 2D and 2D-array cases look at the sample count, since GL has no multisampled form of
// the other targets. An unknown dimension falls through to the 2D pair.
GLenum textureTarget(int32_t dimension, int32_t samples) {
    switch (dimension) {
        case kTextureDimension3D: return GL_TEXTURE_3D;
        case kTextureDimensionCube: return GL_TEXTURE_CUBE_MAP;
        case kTextureDimension2DArray: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
        case kTextureDimensionCubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
        default: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    }
}

// Halves the longer edge until it reaches 1 and counts the steps, rounding down as GL does for its
// levels. 300 x 200 goes 300, 150, 75, 37, 18, 9, 4, 2, 1 and gives 9 levels. A zero or negative
// size still gives 1.
int32_t mipLevelsFor(int32_t width, int32_t height) {
    int32_t levels = 1;
    int32_t size = width > height ? width : height;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

// Surface flags.
constexpr uint32_t kColorMips = 0x2;
// Takes effect only for a format that has an sRGB twin; otherwise the linear format is used
// without any report.
constexpr uint32_t kColorSrgb = 0x4;
// 0x10 (random write) needs nothing here: any texture binds as an image.
constexpr uint32_t kColorNoTexture = 0x40;
// Means something only together with kColorMips: applyRenderTargetSetupToBackend tests for both
// bits before it refills a chain.
constexpr uint32_t kColorAutomaticMips = 0x80;
constexpr uint32_t kDepthCompareMode = 0x8;
// A depth record with this flag holds no GL object, yet it counts as a live surface. Creation and
// destruction both test the flag so that the count stays balanced.
constexpr uint32_t kDepthNone = 0x1000;

}  // namespace

// --- Surfaces -------------------------------------------------------------------------

int32_t GlDevice::getSurfaceRecordSize(int32_t) { return static_cast<int32_t>(sizeof(GlSurface)); }

namespace {

// A renderbuffer can be drawn into and blitted but not sampled, so it serves the surfaces that
// have no texture id. Storage is fixed here, before the name is attached to any framebuffer.
GLuint createRenderbuffer(int32_t samples, GLenum internal, int32_t width, int32_t height) {
    GLuint renderbuffer = 0;
    glCreateRenderbuffers(1, &renderbuffer);
    if (samples > 1) {
        glNamedRenderbufferStorageMultisample(renderbuffer, samples, internal, width, height);
    } else {
        glNamedRenderbufferStorage(renderbuffer, internal, width, height);
    }
    return renderbuffer;
}

}  // namespace

// Enters a surface's texture in the texture table under the record's texture id, so that binding,
// sampler and copy calls find it as they find an uploaded one. Whatever the id held before is
// released first, which also resets the fields not set here: format, internalFormat and depth stay
// at their defaults.
void GlDevice::keepSurfaceTexture(const SurfaceRecord& record, uint32_t name, uint32_t target, int32_t mipCount) {
    GlTexture& slot = textureSlot(record.textureId);
    releaseTexture(slot);
    slot.name = name;
    slot.target = target;
    slot.width = record.width;
    slot.height = record.height;
    slot.mipCount = mipCount;
    // Because of this, releaseTexture drops the entry without deleting the GL name and without
    // touching liveTextures_; destroySurfaceObject deletes the texture itself.
    slot.owned = false;  // the surface owns it
}

// Ends in one of three states: no GL object (withoutObject), a renderbuffer, or a texture that is
// also entered in the texture table. A false return comes before any GL object is made and before
// liveSurfaces_ is raised.
bool GlDevice::createColorSurfaceObject(SurfaceRecord* record, int32_t format) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    // Cleared before the checks below, so that a record whose creation fails carries no stale
    // names that destroySurfaceObject would delete.
    surface->texture = 0;
    surface->renderbuffer = 0;
    surface->withoutObject = false;
    const GlRenderFormat& renderFormat = glRenderFormat(format);
    GLenum internal = (record->flags & kColorSrgb) && renderFormat.srgbInternalFormat != 0
                          ? renderFormat.srgbInternalFormat
                          : renderFormat.internalFormat;
    // An internal format of 0 marks a format that cannot be rendered to. The size limits are
    // tested here because GL would only raise an error later and leave a name without storage.
    if (internal == 0 || record->width <= 0 || record->height <= 0 ||
        record->width > getGpuCaps()->maxRenderTextureSize || record->height > getGpuCaps()->maxRenderTextureSize) {
        return false;
    }
    const int32_t samples = record->samples > 1 ? record->samples : 1;
    surface->internalFormat = internal;
    // A stereo surface is always a 2D array of two layers, whatever dimension and volumeDepth the
    // record carries.
    const bool stereo = (record->flags & 0x400) != 0;
    // Applies only when nothing can sample the surface. framebufferFor then gives this colour slot
    // the draw buffer GL_NONE, so that shader output to it is dropped.
    if (renderFormat.depthOnly && ((record->flags & kColorNoTexture) || record->textureId == 0)) {
        // Writing and clearing a colour buffer nobody reads would cost a
        // software rasteriser as much as the depth itself.
        surface->withoutObject = true;
    } else if ((record->flags & kColorNoTexture) || record->textureId == 0) {
        surface->renderbuffer = createRenderbuffer(samples, internal, record->width, record->height);
    } else {
        const int32_t dimension = stereo ? kTextureDimension2DArray : record->dimension;
        const GLenum target = textureTarget(dimension, samples);
        // Automatic generation keeps a chain up to date; it makes none of its own.
        const bool mips = (record->flags & kColorMips) != 0 && samples == 1;
        // A 1024 x 512 surface with kColorMips gets 11 levels. The levels are only allocated here;
        // their contents come from applyRenderTargetSetupToBackend or generateSurfaceMips.
        // Multisampled textures have a single level in GL, so the flag is ignored for them.
        const int32_t levels = mips ? mipLevelsFor(record->width, record->height) : 1;
        glCreateTextures(target, 1, &surface->texture);
        switch (target) {
            case GL_TEXTURE_2D_MULTISAMPLE:
                // GL_TRUE asks for fixed sample locations. GL demands that of every multisampled
                // texture that shares a framebuffer with a renderbuffer, as happens when a colour
                // texture is paired with a depth surface that has no texture id.
                glTextureStorage2DMultisample(surface->texture, samples, internal, record->width, record->height, GL_TRUE);
                break;
            case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
                glTextureStorage3DMultisample(surface->texture, samples, internal, record->width, record->height,
                                              stereo ? 2 : record->volumeDepth, GL_TRUE);
                break;
            case GL_TEXTURE_3D:
            case GL_TEXTURE_2D_ARRAY:
                // A depth of 0 is rejected by GL, so a record that leaves volumeDepth at 0 gets
                // one slice.
                glTextureStorage3D(surface->texture, levels, internal, record->width, record->height,
                                   stereo ? 2 : (record->volumeDepth > 0 ? record->volumeDepth : 1));
                break;
            case GL_TEXTURE_CUBE_MAP_ARRAY:
                // GL counts the layers of a cube-map array in faces, not cubes: a volumeDepth of 4
                // needs 24 layers. attachSurface uses the same numbering.
                glTextureStorage3D(surface->texture, levels, internal, record->width, record->height,
                                   6 * (record->volumeDepth > 0 ? record->volumeDepth : 1));
                break;
            default:
                // Reached for plain 2D textures and for cube maps, for which this one call
                // allocates all six faces.
                glTextureStorage2D(surface->texture, levels, internal, record->width, record->height);
                break;
        }
        // Multisampled textures have no sampler state, and setting any on them is a GL error. For
        // the others these are starting values, which setTextureSampler can replace through the
        // texture table.
        if (samples == 1) {
            glTextureParameteri(surface->texture, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(surface->texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        surface->target = target;
        keepSurfaceTexture(*record, surface->texture, target, levels);
    }
    checkGlErrors("creating a colour surface");
    ++liveSurfaces_;
    return true;
}

// Works like the colour version, with two differences: a record flagged kDepthNone succeeds
// without an object, and a depth texture has a single level.
bool GlDevice::createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    surface->texture = 0;
    surface->renderbuffer = 0;
    if (record->flags & kDepthNone) {
        ++liveSurfaces_;
        return true;  // a colour-only target: no depth object
    }
    if (record->width <= 0 || record->height <= 0) return false;
    // Mode 1 gives 16-bit depth without stencil; any other mode gives 24-bit depth with 8-bit
    // stencil. The choice is kept in internalFormat because depthAttachment picks the attachment
    // point from it.
    const GLenum internal = depthMode == 1 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
    surface->internalFormat = internal;
    const int32_t samples = record->samples > 1 ? record->samples : 1;
    if (record->textureId == 0) {
        surface->renderbuffer = createRenderbuffer(samples, internal, record->width, record->height);
    } else {
        const GLenum target = textureTarget(record->dimension, samples);
        glCreateTextures(target, 1, &surface->texture);
        if (samples > 1) {
            glTextureStorage2DMultisample(surface->texture, samples, internal, record->width, record->height, GL_TRUE);
        } else if (target == GL_TEXTURE_2D_ARRAY) {
            glTextureStorage3D(surface->texture, 1, internal, record->width, record->height, record->volumeDepth);
        } else {
            glTextureStorage2D(surface->texture, 1, internal, record->width, record->height);
        }
        if (samples == 1) {
            glTextureParameteri(surface->texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // With compare mode on, a shader samples the texture through a shadow sampler and gets
            // the result of the test, not the depth. GL_LEQUAL passes where the reference is no
            // farther than the stored depth.
            if (record->flags & kDepthCompareMode) {
                glTextureParameteri(surface->texture, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                glTextureParameteri(surface->texture, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            }
        }
        surface->target = target;
        keepSurfaceTexture(*record, surface->texture, target, 1);
    }
    checkGlErrors("creating a depth surface");
    ++liveSurfaces_;
    return true;
}

// Undoes a creation in a fixed order: cached framebuffers first, then the active targets, the
// texture-table entry, and last the GL names. Built-in surfaces stand for the back buffer and are
// left alone.
void GlDevice::destroySurfaceObject(SurfaceRecord* record) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    if (record->builtIn != 0) return;
    // Has to run while the surface still has its names, which are part of how its framebuffers are
    // recognised. The cache keys hold record pointers, so an entry left behind could match a later
    // record at the same address.
    forgetFramebuffersOf(surface);
    // A destroyed surface must not stay among the active targets, because the next
    // applyRenderTargetSetupToBackend reads the flags and texture of each one. The back buffer's
    // surfaces take its place.
    for (int32_t i = 0; i < kMaxColorTargets; ++i) {
        if (activeColors_[i] == record) getBackBufferColorSurface(&activeColors_[i]);
    }
    if (activeDepth_ == record) getBackBufferDepthSurface(&activeDepth_);
    if (surface->texture != 0) {
        // The id may have been given another texture since the surface was created. The entry is
        // cleared only if it still holds this surface's name, so that a newer texture is not lost.
        if (GlTexture* slot = findTexture(record->textureId); slot != nullptr && slot->name == surface->texture) {
            *slot = GlTexture();
        }
        glDeleteTextures(1, &surface->texture);
    }
    if (surface->renderbuffer != 0) glDeleteRenderbuffers(1, &surface->renderbuffer);
    // Must be worked out before the fields are cleared below. Deleting the GL names leaves the
    // numbers in the record, so the test still sees what the surface had.
    const bool hadObject = surface->texture != 0 || surface->renderbuffer != 0 || surface->withoutObject ||
                           (record->flags & kDepthNone) != 0;
    surface->texture = 0;
    surface->renderbuffer = 0;
    surface->withoutObject = false;
    // A surface flagged as failed never raised the count, so it must not lower it.
    if (hadObject && (record->flags & kSurfaceCreationFailed) == 0) --liveSurfaces_;
}

// Drops each cached framebuffer that uses the surface, as colour or as depth. Records match by
// address or by a shared GL name, so another record for the same texture or renderbuffer counts
// too. The name tests skip 0, or else all surfaces without a texture would match each other.
void GlDevice::forgetFramebuffersOf(const GlSurface* surface) {
    const GLuint texture = surface->texture;
    const GLuint renderbuffer = surface->renderbuffer;
    // A surface without an object is known by its record alone.
    auto same = [&](const GlSurface* s) {
        return s != nullptr && (s == surface || (texture != 0 && s->texture == texture) ||
                                (renderbuffer != 0 && s->renderbuffer == renderbuffer));
    };
    for (int32_t i = 0; i < framebuffers_.size();) {
        const FramebufferKey& key = framebuffers_[i].key;
        bool uses = same(static_cast<const GlSurface*>(key.depth));
        for (int32_t c = 0; c < key.colorCount && !uses; ++c) uses = same(static_cast<const GlSurface*>(key.colors[c]));
        if (!uses) {
            ++i;
            continue;
        }
        // GL falls back to framebuffer 0 when the bound one is deleted, which need not be
        // backFramebuffer_. Binding the back framebuffer first keeps currentFramebuffer_ equal to
        // what GL has bound.
        if (currentFramebuffer_ == framebuffers_[i].name) {
            currentFramebuffer_ = backFramebuffer_;
            glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer_);
        }
        glDeleteFramebuffers(1, &framebuffers_[i].name);
        // The last entry fills the gap and i stays where it is, so the moved entry is tested in
        // the next round. The order of the cache carries no meaning.
        framebuffers_[i] = framebuffers_.back();
        framebuffers_.pop_back();
    }
}

namespace {

// Attaches whatever object the surface has; one with neither a renderbuffer nor a texture leaves
// the attachment point empty. Mip, face and slice matter only for textures.
void attachSurface(GLuint framebuffer, GLenum attachment, const GlSurface* surface, int32_t mip, int32_t face,
                   int32_t slice) {
    if (surface->renderbuffer != 0) {
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, surface->renderbuffer);
    } else if (surface->texture != 0) {
        const bool layered = surface->target == GL_TEXTURE_CUBE_MAP || surface->target == GL_TEXTURE_3D ||
                             surface->target == GL_TEXTURE_2D_ARRAY || surface->target == GL_TEXTURE_CUBE_MAP_ARRAY ||
                             surface->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        // A multisampled texture has level 0 only, and a negative mip stands for the top level.
        const int32_t level = surface->target == GL_TEXTURE_2D_MULTISAMPLE ? 0 : (mip < 0 ? 0 : mip);
        if (!layered) {
            glNamedFramebufferTexture(framebuffer, attachment, surface->texture, level);
        } else if (slice == -1) {
            // Slice -1 attaches the whole level as a layered target, so that the shader stage that
            // writes gl_Layer chooses the slice or face.
            glNamedFramebufferTexture(framebuffer, attachment, surface->texture, level);  // all layers
        } else {
            // For a plain cube map the face is the layer and the slice is ignored. For a cube-map
            // array both count: slice 2, face 3 is layer 2 * 6 + 3 = 15.
            int32_t layer = slice < 0 ? 0 : slice;
            if (surface->target == GL_TEXTURE_CUBE_MAP) layer = face;
            if (surface->target == GL_TEXTURE_CUBE_MAP_ARRAY) layer = layer * 6 + face;
            glNamedFramebufferTextureLayer(framebuffer, attachment, surface->texture, level, layer);
        }
    }
}

// A 16-bit depth format has no stencil part, and attaching it to the combined point would make the
// framebuffer incomplete.
GLenum depthAttachment(const GlSurface* surface) {
    return surface->internalFormat == GL_DEPTH_COMPONENT16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
}

}  // namespace

// Finds the framebuffer for a combination of surfaces, mip, face and slice, or builds and caches
// it. Keys are compared byte by byte, padding included, so a caller must clear the whole key with
// memset before filling it; otherwise equal combinations could miss and be built again.
uint32_t GlDevice::framebufferFor(const FramebufferKey& key) {
    for (const CachedFramebuffer& cached : framebuffers_) {
        if (std::memcmp(&cached.key, &key, sizeof(FramebufferKey)) == 0) return cached.name;
    }
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum drawBuffers[kMaxColorTargets];
    for (int32_t i = 0; i < key.colorCount; ++i) {
        const auto* color = static_cast<const GlSurface*>(key.colors[i]);
        attachSurface(framebuffer, GL_COLOR_ATTACHMENT0 + GLenum(i), color, key.mip, key.face, key.slice);
        drawBuffers[i] = color->withoutObject ? GL_NONE : GL_COLOR_ATTACHMENT0 + GLenum(i);
    }
    // A new framebuffer draws to colour attachment 0 only, so several targets need this list. With
    // a colour count of 0 it turns all colour output off, as a depth-only target needs.
    glNamedFramebufferDrawBuffers(framebuffer, key.colorCount, drawBuffers);
    // Blits and copies that read from this framebuffer take the first colour target.
    if (key.colorCount > 0) glNamedFramebufferReadBuffer(framebuffer, drawBuffers[0]);
    // A depth surface flagged kDepthNone has neither name and is skipped. Depth is attached at
    // level 0 even when the colours use a smaller mip, since depth textures are created with one
    // level.
    if (const GlSurface* depth = static_cast<const GlSurface*>(key.depth);
        depth != nullptr && (depth->texture != 0 || depth->renderbuffer != 0)) {
        attachSurface(framebuffer, depthAttachment(depth), depth, 0, key.face, key.slice);
    }
    const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER);
    // An incomplete framebuffer is reported but still cached and returned, so the same combination
    // is not rebuilt at each request.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        StdString text = formatString("A render-target combination is not complete (status 0x%04x)", unsigned(status));
        reportOnce(text.c_str(), kReportError, 0);
    }
    CachedFramebuffer cached;
    cached.key = key;
    cached.name = framebuffer;
    framebuffers_.push_back(cached);
    return framebuffer;
}

// Finishes the old targets, records the new ones, then picks and binds the framebuffer. The mip
// pass must come first, because it reads activeColors_ before the new setup overwrites it.
void GlDevice::applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) {
    // Surfaces with a mip chain kept automatically get their mips when they
    // stop being drawn into.
    constexpr uint32_t kKeptChain = kColorMips | kColorAutomaticMips;
    for (int32_t i = 0; i < activeColorCount_; ++i) {
        const GlSurface* previous = static_cast<const GlSurface*>(activeColors_[i]);
        if (previous == nullptr || (previous->flags & kKeptChain) != kKeptChain || previous->texture == 0) continue;
        bool stays = false;
        // A surface that is also in the new setup is still being drawn into, so its mips wait
        // until a setup leaves it out.
        for (int32_t k = 0; k < setup->colorCount && k < kMaxColorTargets; ++k) stays |= setup->colors[k] == previous;
        if (!stays && previous->samples <= 1) glGenerateTextureMipmap(previous->texture);
    }
    const int32_t count = setup->colorCount < 0 ? 0 : (setup->colorCount > kMaxColorTargets ? kMaxColorTargets
                                                                                             : setup->colorCount);
    // Slots past the count are set to null, so that no old surface lingers there.
    for (int32_t i = 0; i < kMaxColorTargets; ++i) activeColors_[i] = i < count ? setup->colors[i] : nullptr;
    activeColorCount_ = count;
    activeDepth_ = setup->depth;
    // The back framebuffer serves when there is at most one colour and both colour and depth are
    // built-in or absent. An offscreen depth surface alone is enough to need a framebuffer of its
    // own.
    const bool backBuffer = (count == 0 || (count == 1 && setup->colors[0] != nullptr && setup->colors[0]->builtIn)) &&
                            (setup->depth == nullptr || setup->depth->builtIn);
    GLuint framebuffer = backFramebuffer_;
    int32_t height = backHeight_;
    if (!backBuffer) {
        FramebufferKey key;
        std::memset(&key, 0, sizeof(key));
        for (int32_t i = 0; i < count; ++i) key.colors[i] = setup->colors[i];
        key.colorCount = count;
        // A built-in depth surface is left out of the key, so a framebuffer built here for
        // offscreen colours then has no depth attachment.
        key.depth = setup->depth != nullptr && !setup->depth->builtIn ? setup->depth : nullptr;
        key.mip = setup->mipLevel;
        key.face = setup->cubeFace;
        key.slice = setup->slice;
        framebuffer = framebufferFor(key);
        const SurfaceRecord* first = count > 0 ? setup->colors[0] : setup->depth;
        height = first != nullptr ? first->height : backHeight_;
    }
    targetHeight_ = height;
    // Skipping the bind relies on currentFramebuffer_ matching GL's own binding. Code that binds
    // another framebuffer has to update the field or restore the binding.
    if (framebuffer != currentFramebuffer_) {
        currentFramebuffer_ = framebuffer;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
}

SurfaceHandle* GlDevice::getActiveColorSurface(SurfaceHandle* out, int32_t index) {
    *out = index >= 0 && index < activeColorCount_ ? activeColors_[index] : nullptr;
    return out;
}

SurfaceHandle* GlDevice::getActiveDepthSurface(SurfaceHandle* out) {
    *out = activeDepth_;
    return out;
}

// Averages a multisampled colour surface into a single-sampled one by blitting between two
// framebuffers. With a multisampled source GL requires both rectangles to have the same size. The
// blit names its framebuffers directly, so the current binding is unchanged.
void GlDevice::resolveMultisampleSurface(SurfaceHandle source, SurfaceHandle destination) {
    if (source == nullptr || destination == nullptr) return;
    FramebufferKey key;
    std::memset(&key, 0, sizeof(key));
    key.colorCount = 1;
    key.colors[0] = source;
    const GLuint from = source->builtIn ? backFramebuffer_ : framebufferFor(key);
    // The rest of the key stays zero, so both sides use level 0, face 0 and slice 0.
    key.colors[0] = destination;
    const GLuint to = destination->builtIn ? backFramebuffer_ : framebufferFor(key);
    glBlitNamedFramebuffer(from, to, 0, 0, source->width, source->height, 0, 0, destination->width,
                           destination->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    checkGlErrors("resolving a surface");
}

void GlDevice::copyRenderSurfaceRegion(SurfaceHandle color, SurfaceHandle, int32_t x, int32_t y, int32_t width,
                                       int32_t height) {
    // The colour of the active target's rectangle into the surface's origin;
    // grabs and screen copies have no depth to take.
    const GlSurface* own = static_cast<const GlSurface*>(color);
    if (own == nullptr || own->texture == 0 || own->target != GL_TEXTURE_2D || width <= 0 || height <= 0) return;
    // The copy below reads from whatever is bound for reading, so the active target is bound there
    // explicitly. It is the same framebuffer that currentFramebuffer_ records, so that field stays
    // right.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, currentFramebuffer_);
    glCopyTextureSubImage2D(own->texture, 0, 0, 0, x, y, width, height);
    checkGlErrors("copying the target into a surface");
}

// Copies the active depth buffer into another depth surface. The colour surface is not written; it
// only completes the destination's key, so that drawing to the same pair at level 0, face 0 and
// slice 0 can reuse the cached framebuffer.
void GlDevice::copyDepthToTarget(SurfaceHandle color, SurfaceHandle depth) {
    const auto* to = static_cast<const GlSurface*>(depth);
    const auto* from = static_cast<const GlSurface*>(activeDepth_);
    if (to == nullptr || from == nullptr || to == from || to->builtIn || to->kind == kSurfaceColor ||
        from->kind == kSurfaceColor)
        return;
    FramebufferKey key;
    std::memset(&key, 0, sizeof(key));
    key.colorCount = color != nullptr ? 1 : 0;
    key.colors[0] = color;
    key.depth = depth;
    const GLuint destination = framebufferFor(key);
    // Depth blits need equal sizes: the part both have.
    const int32_t width = from->width < to->width ? from->width : to->width;
    const int32_t height = from->height < to->height ? from->height : to->height;
    glBlitNamedFramebuffer(currentFramebuffer_, destination, 0, 0, width, height, 0, 0, width, height,
                           GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    checkGlErrors("copying the depth buffer");
}

// Returns true only if the copy was made here; on false nothing was written and the caller has to
// copy another way. The GL call moves raw texels with no scaling, conversion or resolve, hence the
// demand for equal sizes and formats and single samples. Level 0 alone is copied.
bool GlDevice::copySurfaceContents(SurfaceHandle source, SurfaceHandle destination) {
    const auto* from = static_cast<const GlSurface*>(source);
    const auto* to = static_cast<const GlSurface*>(destination);
    if (from == nullptr || to == nullptr || from == to || from->kind != kSurfaceColor || to->kind != kSurfaceColor)
        return false;
    if (from->texture == 0 || to->texture == 0 || from->target != GL_TEXTURE_2D || to->target != GL_TEXTURE_2D ||
        from->samples > 1 || to->samples > 1 || from->width != to->width || from->height != to->height ||
        from->internalFormat != to->internalFormat)
        return false;
    // A drawn copy into an sRGB surface with sRGB writes off stores the
    // decoded values: only the shader gives that.
    const bool srgb = from->internalFormat == GL_SRGB8_ALPHA8 || from->internalFormat == GL_SRGB8;
    if (srgb && !srgbWrite_) return false;
    glCopyImageSubData(from->texture, GL_TEXTURE_2D, 0, 0, 0, 0, to->texture, GL_TEXTURE_2D, 0, 0, 0, 0, from->width,
                       from->height, 1);
    checkGlErrors("copying a surface");
    return true;
}

// Tells GL that the old contents are not needed, which leaves them undefined until the next write.
// For a texture this covers level 0 only, and surfaces held in a renderbuffer are left as they
// are.
void GlDevice::discardSurfaceContents(SurfaceHandle* surface) {
    if (surface == nullptr || *surface == nullptr) return;
    const GlSurface* own = static_cast<const GlSurface*>(*surface);
    if (own->texture != 0) {
        glInvalidateTexImage(own->texture, 0);
    } else if ((*surface)->builtIn && backFramebuffer_ != 0) {
        // These attachment names are valid only for a framebuffer object. Framebuffer 0 uses other
        // names, which is why the test above excludes it.
        const GLenum attachment = (*surface)->kind == kSurfaceColor ? GL_COLOR_ATTACHMENT0 : GL_DEPTH_STENCIL_ATTACHMENT;
        glInvalidateNamedFramebufferData(backFramebuffer_, 1, &attachment);
    }
}

void GlDevice::generateSurfaceMips(SurfaceHandle surface) {
    const GlSurface* own = static_cast<const GlSurface*>(surface);
    if (own != nullptr && own->texture != 0 && own->samples <= 1) glGenerateTextureMipmap(own->texture);
}

// --- Textures -------------------------------------------------------------------------

GlDevice::GlTexture* GlDevice::findTexture(TextureId texture) {
    return texture > 0 && texture < textures_.size() && textures_[texture].name != 0 ? &textures_[texture] : nullptr;
}

const GlDevice::GlTexture* GlDevice::findTexture(TextureId texture) const {
    return texture > 0 && texture < textures_.size() && textures_[texture].name != 0 ? &textures_[texture] : nullptr;
}

// Grows the table to reach the id: id 5 in a table of 3 makes it 6 long. Callers must rule out
// negative ids first. The returned reference lasts only until the next growth.
GlDevice::GlTexture& GlDevice::textureSlot(TextureId texture) {
    if (texture >= textures_.size()) textures_.resize(texture + 1);
    return textures_[texture];
}

// Resets the slot in all cases but deletes the GL name only if this table owns it. liveTextures_
// therefore counts just the textures that prepareTexture made.
void GlDevice::releaseTexture(GlTexture& texture) {
    if (texture.name != 0 && texture.owned) {
        glDeleteTextures(1, &texture.name);
        --liveTextures_;
    }
    texture = GlTexture();
}

uint32_t GlDevice::glTextureName(TextureId texture) const {
    const GlTexture* found = findTexture(texture);
    return found != nullptr ? found->name : 0;
}

// The result is the GL name carried in a pointer's bits, not an address, and must not be
// dereferenced. attachNativeTexture reads the same form back.
void* GlDevice::getNativeTexturePointer(TextureId texture) {
    return reinterpret_cast<void*>(uintptr_t(glTextureName(texture)));
}

intptr_t GlDevice::getNativeDeviceBufferPointer(const DeviceBuffer* buffer) {
    return buffer != nullptr ? intptr_t(static_cast<const GlBuffer*>(buffer)->name) : 0;
}

// Enters a texture made elsewhere. It is never deleted here, and its size and format stay at their
// defaults because the call does not supply them.
void GlDevice::attachNativeTexture(TextureId texture, void* nativeTexture, int32_t dimension) {
    if (texture <= 0) return;
    GlTexture& slot = textureSlot(texture);
    releaseTexture(slot);
    slot.name = GLuint(reinterpret_cast<uintptr_t>(nativeTexture));
    slot.target = textureTarget(dimension, 1);
    slot.owned = false;
}

// Gives the slot storage of the requested shape, either the one it has or a new one. Everything is
// checked before the old texture is released, so a rejected request leaves the earlier contents in
// place. Null means the problem has been reported.
GlDevice::GlTexture* GlDevice::prepareTexture(TextureId texture, uint32_t target, int32_t format, int32_t width,
                                              int32_t height, int32_t depth, int32_t mipCount, bool srgb) {
    const GlTextureFormat& f = glTextureFormat(format);
    if (texture <= 0 || f.internalFormat == 0 || width <= 0 || height <= 0 || depth <= 0) {
        StdString text = formatString("Texture %d of format %d at %d x %d cannot be uploaded", texture, format, width,
                                      height);
        reportOnce(text.c_str(), kReportError, 0);
        return nullptr;
    }
    // The reuse test below compares this value, so uploading the same image first as linear and
    // then as sRGB makes a new texture where the two formats differ.
    const GLenum internal = srgb && f.srgbInternalFormat != 0 ? f.srgbInternalFormat : f.internalFormat;
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    GlTexture& slot = textureSlot(texture);
    // A new upload of the same shape rewrites the storage it has.
    if (slot.name != 0 && slot.owned && slot.target == target && slot.internalFormat == internal &&
        slot.format == format && slot.width == width && slot.height == height && slot.depth == depth &&
        slot.mipCount == levels) {
        return &slot;
    }
    // Storage made by the glTextureStorage calls cannot change shape, so another size, format or
    // level count needs a new name. Anyone who kept the old name must fetch it again.
    releaseTexture(slot);
    glCreateTextures(target, 1, &slot.name);
    // A cube map is allocated with the 2D call, which covers its six faces; for a cube-map array,
    // depth is already the number of faces.
    if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP) {
        glTextureStorage2D(slot.name, levels, internal, width, height);
    } else {
        glTextureStorage3D(slot.name, levels, internal, width, height, depth);
    }
    // Levels count from 0, so a texture with one level has a maximum of 0.
    glTextureParameteri(slot.name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // A first entry of 0 means that the format needs no swizzle. As GL_ZERO is also 0, a swizzle
    // whose red channel is GL_ZERO would be skipped.
    if (f.swizzle[0] != 0) glTextureParameteriv(slot.name, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    slot.target = target;
    slot.internalFormat = internal;
    slot.format = format;
    slot.width = width;
    slot.height = height;
    slot.depth = depth;
    slot.mipCount = levels;
    slot.owned = true;
    ++liveTextures_;
    return &slot;
}

namespace {

// Uploads one level (one face, slice or the whole volume at `zOffset`).
void uploadLevel(GLuint name, GLenum target, int32_t format, int32_t level, int32_t width, int32_t height,
                 int32_t zOffset, int32_t depth, const uint8_t* data) {
    const GlTextureFormat& f = glTextureFormat(format);
    // Only the compressed calls take a byte count. The uncompressed ones work out how much to read
    // from the size, format, type and GL's current unpack state.
    const GLsizei bytes = GLsizei(glLevelBytes(format, width, height) * depth);
    if (target == GL_TEXTURE_2D) {
        if (f.blockBytes != 0) {
            // GL accepts a width or height that is not a multiple of the block size only when the
            // upload reaches the level's edge, which holds here because whole levels are sent.
            glCompressedTextureSubImage2D(name, level, 0, 0, width, height, f.internalFormat, bytes, data);
        } else {
            glTextureSubImage2D(name, level, 0, 0, width, height, f.format, f.type, data);
        }
    } else if (f.blockBytes != 0) {
        glCompressedTextureSubImage3D(name, level, 0, 0, zOffset, width, height, depth, f.internalFormat, bytes, data);
    } else {
        glTextureSubImage3D(name, level, 0, 0, zOffset, width, height, depth, f.format, f.type, data);
    }
}

// Uploads one face's or slice's whole mip chain, level 0 first, into `layer`.
void uploadMipChain(GLuint name, GLenum target, int32_t format, int32_t levels, int32_t width, int32_t height,
                    int32_t layer, const uint8_t* data) {
    // Levels must follow each other without gaps, since the data pointer moves by exactly one
    // level's bytes. Edges stop at 1: 8 x 2 goes 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    for (int32_t level = 0, w = width, h = height; level < levels; ++level) {
        uploadLevel(name, target, format, level, w, h, layer, 1, data);
        data += glLevelBytes(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

}  // namespace

void GlDevice::uploadTexture(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                             int32_t height, int32_t format, int32_t mipCount, uint32_t, int32_t, int32_t colorSpace) {
    if (dimension != kTextureDimension2D && dimension != kTextureDimensionAny) {
        unsupportedOperation("uploadTexture of a dimension other than 2D");
        return;
    }
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    // The length is checked before prepareTexture, so a short buffer neither releases the old
    // texture nor lets GL read past the end of the data.
    if (data == nullptr || glMipChainBytes(format, width, height, levels) > dataSize) {
        reportOnce("A texture upload holds fewer bytes than its mip chain", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_2D, format, width, height, 1, levels, colorSpace == 1);
    if (slot == nullptr) return;
    uploadMipChain(slot->name, GL_TEXTURE_2D, format, levels, width, height, 0, static_cast<const uint8_t*>(data));
    checkGlErrors("uploading a texture");
}

void GlDevice::uploadCubemap(TextureId texture, const void* data, int32_t dataSize, int32_t faceBytes, int32_t width,
                             int32_t format, int32_t mipCount, uint32_t, int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t chain = glMipChainBytes(format, width, width, levels);
    // faceBytes is the distance between faces and may exceed the chain itself. The product is
    // taken in 64 bits: six faces of 400,000,000 bytes are 2,400,000,000, more than an int32_t
    // holds.
    if (data == nullptr || faceBytes < chain || int64_t(faceBytes) * 6 > dataSize) {
        reportOnce("A cube-map upload holds fewer bytes than six faces", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_CUBE_MAP, format, width, width, 1, levels, srgb != 0);
    if (slot == nullptr) return;
    // Faces in the order +X, -X, +Y, -Y, +Z, -Z, each a whole mip chain; with
    // direct state access a cube map's faces are layers 0 to 5 in that order.
    for (int32_t face = 0; face < 6; ++face) {
        uploadMipChain(slot->name, GL_TEXTURE_CUBE_MAP, format, levels, width, width, face,
                       static_cast<const uint8_t*>(data) + int64_t(face) * faceBytes);
    }
    checkGlErrors("uploading a cube map");
}

void GlDevice::uploadVolumeTexture(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                   int32_t height, int32_t depth, int32_t format, int32_t mipCount) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    int64_t total = 0;
    // Depth halves along with width and height: 32 x 32 x 8 is followed by 16 x 16 x 4, 8 x 8 x 2
    // and 4 x 4 x 1. The total is therefore not one slice's chain times the depth.
    for (int32_t level = 0, w = width, h = height, d = depth; level < levels; ++level) {
        total += glLevelBytes(format, w, h) * d;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    if (data == nullptr || total > dataSize) {
        reportOnce("A volume-texture upload holds fewer bytes than its mip chain", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_3D, format, width, height, depth, levels, false);
    if (slot == nullptr) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The data holds all slices of level 0, then all slices of level 1, and so on. uploadMipChain
    // expects a whole chain per slice, so it cannot be used here. The halving must stay the same
    // as in the size check above.
    for (int32_t level = 0, w = width, h = height, d = depth; level < levels; ++level) {
        uploadLevel(slot->name, GL_TEXTURE_3D, format, level, w, h, 0, d, bytes);
        bytes += glLevelBytes(format, w, h) * d;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    checkGlErrors("uploading a volume texture");
}

// Each slice brings its own full mip chain, and slices start sliceSize bytes apart. No total
// length is passed, so the caller must supply depth * sliceSize bytes; only the size of a single
// slice can be checked.
void GlDevice::uploadTextureArray(TextureId texture, const void* data, int32_t sliceSize, int32_t width,
                                  int32_t height, int32_t depth, int32_t format, int32_t mipCount, int32_t,
                                  int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t sliceBytes = glMipChainBytes(format, width, height, levels);
    if (data == nullptr || depth < 1 || sliceBytes > sliceSize) {
        reportOnce("A texture-array upload holds fewer bytes than its slices", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_2D_ARRAY, format, width, height, depth, levels, srgb != 0);
    if (slot == nullptr) return;
    for (int32_t slice = 0; slice < depth; ++slice) {
        uploadMipChain(slot->name, GL_TEXTURE_2D_ARRAY, format, levels, width, height, slice,
                       static_cast<const uint8_t*>(data) + int64_t{sliceSize} * slice);
    }
    checkGlErrors("uploading a texture array");
}

// Faces follow each other without padding, six per cube. Layer 13 is cube 2, face 1, and starts at
// 13 * faceBytes.
void GlDevice::uploadCubemapArray(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t count,
                                  int32_t format, int32_t mipCount, int32_t, int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t faceBytes = glMipChainBytes(format, width, width, levels);
    if (data == nullptr || count <= 0 || faceBytes * 6 * count > dataSize) {
        reportOnce("A cube-map-array upload holds fewer bytes than its faces", kReportError, 0);
        return;
    }
    GlTexture* slot =
        prepareTexture(texture, GL_TEXTURE_CUBE_MAP_ARRAY, format, width, width, 6 * count, levels, srgb != 0);
    if (slot == nullptr) return;
    for (int32_t layer = 0; layer < 6 * count; ++layer) {
        uploadMipChain(slot->name, GL_TEXTURE_CUBE_MAP_ARRAY, format, levels, width, width, layer,
                       static_cast<const uint8_t*>(data) + faceBytes * layer);
    }
    checkGlErrors("uploading a cube-map array");
}

// For a texture that belongs to a surface or was attached from outside, this only forgets the id;
// the GL object lives on.
void GlDevice::deleteTexture(TextureId texture) {
    if (GlTexture* slot = findTexture(texture)) releaseTexture(*slot);
}

void GlDevice::copyTexture(TextureId source, TextureId destination) {
    const GlTexture* from = findTexture(source);
    const GlTexture* to = findTexture(destination);
    if (from == nullptr || to == nullptr) return;
    // GL treats a cube map's faces as six slices, so a depth of 6 copies them all. Other targets
    // copy one layer, and in each case only level 0.
    const int32_t depth = from->target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    glCopyImageSubData(from->name, from->target, 0, 0, 0, 0, to->name, to->target, 0, 0, 0, 0, from->width,
                       from->height, depth);
    checkGlErrors("copying a texture");
}

namespace {

// A cube map's element is its face, an array's its slice; a plain texture has element 0 only.
int32_t firstLayer(GLenum target, int32_t element) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE ? 0 : element;
}

}  // namespace

void GlDevice::copyTextureLevel(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t,
                                TextureId destination, int32_t destinationElement, int32_t destinationMip, int32_t) {
    const GlTexture* from = findTexture(source);
    const GlTexture* to = findTexture(destination);
    if (from == nullptr || to == nullptr || sourceMip < 0 || destinationMip < 0) return;
    // The source level's size sets the extent. Level 2 of a 300-wide texture is 75 wide; at level
    // 9 the shift gives 0, which is raised to 1 because no level is narrower than one texel.
    const int32_t width = from->width >> sourceMip > 0 ? from->width >> sourceMip : 1;
    const int32_t height = from->height >> sourceMip > 0 ? from->height >> sourceMip : 1;
    glCopyImageSubData(from->name, from->target, sourceMip, 0, 0, firstLayer(from->target, sourceElement), to->name,
                       to->target, destinationMip, 0, 0, firstLayer(to->target, destinationElement), width, height, 1);
    checkGlErrors("copying a texture level");
}

// Offsets and size are in texels of the chosen levels, and one layer is copied. Nothing is clipped
// here: a rectangle that leaves either level makes GL raise an error and copy nothing.
void GlDevice::copyTextureRegion(const TextureRegionCopy& copy) {
    const GlTexture* from = findTexture(copy.source);
    const GlTexture* to = findTexture(copy.destination);
    if (from == nullptr || to == nullptr || copy.width <= 0 || copy.height <= 0) return;
    glCopyImageSubData(from->name, from->target, copy.sourceMip, copy.sourceX, copy.sourceY,
                       firstLayer(from->target, copy.sourceElement), to->name, to->target, copy.destinationMip,
                       copy.destinationX, copy.destinationY, firstLayer(to->target, copy.destinationElement),
                       copy.width, copy.height, 1);
    checkGlErrors("copying a texture region");
}

// Sampler state is stored on the texture object itself, so it holds for every unit the texture is
// bound to until the next call.
void GlDevice::setTextureSampler(TextureId texture, int32_t, int32_t filterMode, int32_t wrapMode, int32_t anisotropy,
                                 float mipBias, bool hasMipChain, bool, int32_t) {
    const GlTexture* found = findTexture(texture);
    // Multisampled textures have no sampler state: they are read by texel.
    if (found == nullptr || found->target == GL_TEXTURE_2D_MULTISAMPLE ||
        found->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        return;
    }
    const GLuint name = found->name;
    GLint minFilter = GL_NEAREST;
    GLint magFilter = GL_NEAREST;
    if (filterMode == 0) {
        // The mip variants are used only when the caller reports a chain. Mode 0 takes the nearest
        // texel, mode 1 filters within the nearest level, and any other mode also blends between
        // two levels.
        minFilter = hasMipChain ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    } else if (filterMode == 1) {
        magFilter = GL_LINEAR;
        minFilter = hasMipChain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    } else {
        magFilter = GL_LINEAR;
        minFilter = hasMipChain ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, magFilter);
    // Mode 0 repeats and every other value clamps. All three axes get the same wrap; R matters
    // only to targets with a third coordinate.
    const GLint wrap = wrapMode == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_R, wrap);
    // GL rejects an anisotropy below 1, so 0 or a negative value becomes 1, which means none.
    glTextureParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(anisotropy < 1 ? 1 : anisotropy));
    glTextureParameterf(name, GL_TEXTURE_LOD_BIAS, mipBias);
}

void GlDevice::setTextureBindings(int32_t, int32_t count, const TextureBinding* bindings) {
    for (int32_t i = 0; i < count; ++i) {
        // The unit takes its target from the texture, so none is passed. An unknown or deleted id
        // gives name 0, which clears the unit so that no earlier texture stays bound there.
        glBindTextureUnit(GLuint(bindings[i].unit), glTextureName(bindings[i].textureId));
    }
}

}  // namespace engine
