/*
 * Gives the GI library its environment lighting as a cube of linear float texels, rebuilt only
 * when a 128-bit hash of the ambient settings changes. GIManager::updateEnvironment drives it:
 * hashEnvironmentLighting sums up the settings, buildEnvironmentCube fills the manager's texel
 * buffer, and the result goes to the update manager or the library's environment is cleared.
 * Hashing and building choose between sky, three colours and one colour by the same test, and must
 * go on doing so, or a change could be drawn without being noticed. The colour grids from the
 * three-colour and sky paths meet in convertGrid, which writes one face at a time.
 */
#include "gi/manager/GIEnvironment.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/hash/SpookyHash.h"
#include "core/memory/Memory.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/SkyAmbientProbe.h"
#include "gi/library/GIHashOrder.h"
#include "gi/manager/GIManager.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "math/ColorSpace.h"
#include "math/Quaternion.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"

namespace engine::gi {
namespace {

int32_t quantize(float value) {
    // The cast drops the fraction: 0.5 gives 512, and 1.0004 gives 1024.41 and so 1024, the same
    // as 1.0. Values closer to zero than 1/1024 become 0 from either side. The product has to fit
    // int32_t, which holds for magnitudes below 2097152.
    return static_cast<int32_t>(static_cast<double>(value) * kGIQuantizeScale + kGIQuantizeOffset);
}

void chainLinearColour(Hash128& hash, const ColorRGBAf& colour) {
    // Alpha skips the gamma curve, as it does in fillFlatEnvironment, so the hash covers the
    // values that function writes.
    const float bytes[4] = {gammaToLinear(colour.r), gammaToLinear(colour.g), gammaToLinear(colour.b), colour.a};
    giChainHash(hash, bytes, sizeof(bytes));
}

void chainText(Hash128& hash, const char* text) {
    // Null text is chained as zero bytes, the same step as for empty text.
    giChainHash(hash, text ? text : "", text ? std::strlen(text) : 0);
}

// Float grids and byte grids in one walk.
template <typename Pixel>
void convertGrid(const Pixel* pixels, int32_t n, int32_t rowStride, int32_t face, float* texels, float s1, float s2,
                 bool gammaInput) {
    // For gamma input both factors can be merged, as they act on the same side of the curve. A
    // byte of 255 with s1 = 1/255 and s2 = 2 becomes gammaToLinear(2).
    const float e = s1 * s2;
    // Faces lie one after another with four floats per texel: with n = 2, face 3 starts at float 3
    // * 2 * 2 * 4 = 48.
    float* out = texels + static_cast<ptrdiff_t>(face) * n * n * 4;
    // Linear input takes the factors on both sides of the gamma curve: the
    // first (1/255 for bytes) turns the stored value into a colour before the
    // curve, the second (the intensity) applies in gamma space. (Both after
    // the curve would run raw bytes through it.)
    for (int32_t y = 0; y < n; ++y) {
        // rowStride counts Pixel elements, not bytes, and may be larger than n * 4 when rows are
        // padded.
        const Pixel* row = pixels + static_cast<ptrdiff_t>(y) * rowStride;
        for (int32_t x = 0; x < n; ++x, out += 4) {
            for (int32_t c = 0; c < 3; ++c) {
                // The + 1 steps over the leading alpha channel, so channels 1 to 3 land in out[0]
                // to out[2] as r, g, b.
                const float value = static_cast<float>(row[x * 4 + 1 + c]);
                out[c] = gammaInput ? gammaToLinear(value * e) : gammaToLinear(linearToGamma(value * s1) * s2);
            }
            out[3] = 1.0f;
        }
    }
}

uint8_t toByte(float value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. After the clamp the
    // largest sum is 255.5, which still truncates to 255.
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

}  // namespace

void giChainHash(Hash128& hash, const void* bytes, size_t length) {
    // The two words go in as the seed and come out as the result. The order of steps therefore
    // matters, and splitting one buffer over two steps gives another hash than a single step over
    // the whole.
    spookyHash128(bytes, length, &hash.words64[0], &hash.words64[1]);
}

Hash128 hashQuantizedVector3(const float vector[3]) {
    // Hashing integers instead of float bits makes 0.0 and -0.0 equal and hides changes that stay
    // within one 1/1024 step.
    const int32_t q[3] = {quantize(vector[0]), quantize(vector[1]), quantize(vector[2])};
    Hash128 hash;
    giChainHash(hash, q, sizeof(q));
    return hash;
}

Hash128 hashQuantizedMatrix(const float matrix[16]) {
    int32_t q[16];
    for (int32_t i = 0; i < 16; ++i) q[i] = quantize(matrix[i]);
    Hash128 hash;
    giChainHash(hash, q, sizeof(q));
    return hash;
}

Hash128 hashFlatAmbient(const SceneEnvironmentSettings& environment) {
    const ColorRGBAf& colour = environment.getAmbientSkyColour();
    Hash128 hash;
    // Black returns the zero hash whatever its alpha. hashEnvironmentLighting still chains the
    // mode and the constant on top of it.
    if (colour.r == 0.0f && colour.g == 0.0f && colour.b == 0.0f) return hash;
    chainLinearColour(hash, colour);
    return hash;
}

Hash128 hashTriAmbient(const SceneEnvironmentSettings& environment) {
    Hash128 hash;
    chainLinearColour(hash, environment.getAmbientSkyColour());
    chainLinearColour(hash, environment.ambientEquatorColour());
    chainLinearColour(hash, environment.ambientGroundColour());
    return hash;
}

Hash128 hashMaterialProperties(MaterialAsset* material) {
    if (!material) return Hash128();
    SavedMaterialProperties& saved = material->savedProperties();
    // Each property gets a hash of its own, started from zero, so that the list can be sorted
    // before it is chained. Chaining the properties directly would make the result depend on the
    // order of the maps.
    DynamicArray<Hash128> entries(kMemScratch);
    for (const auto& [id, texture] : saved.textures) {
        Hash128 entry;
        // The name is hashed rather than the id, so the result does not depend on which number a
        // property was given.
        chainText(entry, propertyIdToName(id));
        giChainHash(entry, &texture.scale, 8);
        giChainHash(entry, &texture.offset, 8);
        entries.push_back(entry);
    }
    for (const auto& [id, value] : saved.floats) {
        Hash128 entry;
        chainText(entry, propertyIdToName(id));
        giChainHash(entry, &value, 4);
        entries.push_back(entry);
    }
    for (const auto& [id, colour] : saved.colors) {
        Hash128 entry;
        chainText(entry, propertyIdToName(id));
        giChainHash(entry, &colour, 16);
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const Hash128& a, const Hash128& b) { return hash128Less(a, b); });
    Hash128 hash;
    // The sorted entries go in as one block of 16 bytes each, so adding or removing a property
    // changes the length as well as the content.
    giChainHash(hash, entries.data(), static_cast<size_t>(entries.size()) * 16);
    const int32_t emissionFlags = material->optionWord();
    giChainHash(hash, &emissionFlags, 4);
    giChainHash(hash, material->keywordText().c_str(), material->keywordText().size());
    return hash;
}

Hash128 hashSkyAmbient(const SceneEnvironmentSettings& environment, MaterialAsset* sky) {
    // A point far along +Z stands for the sun's direction. Turning the sun by 0.001 radians moves
    // it by up to about one unit, or 1024 quantised steps, so small turns still show. The sun's
    // position plays no part, and without a sun or transform the point stays at (0, 0, 1000).
    Vector3 point(0.0f, 0.0f, kGISunPointDistance);
    if (LightComponent* sun = environment.getSunLight()) {
        GameEntity* entity = sun->getEntity();
        if (TransformComponent* transform = entity ? entity->getTransform() : nullptr) {
            point = rotateVector(transform->getWorldRotation(), point);
        }
    }
    const float coordinates[3] = {point.x, point.y, point.z};
    const Hash128 pointHash = hashQuantizedVector3(coordinates);
    Hash128 hash = hashMaterialProperties(sky);
    giChainHash(hash, pointHash.bytes, 16);
    return hash;
}

Hash128 hashEnvironmentLighting() {
    SceneEnvironmentSettings* environment = getSceneEnvironmentSettings();
    if (!environment) return Hash128();
    const int32_t mode = environment->ambientMode();
    MaterialAsset* sky = mode == 0 ? environment->getSkyboxMaterial() : nullptr;
    Hash128 hash;
    // Mode 0 without a sky material falls back to the single colour, exactly as
    // buildEnvironmentCube does.
    if (mode != 0 || !sky) {
        hash = mode == 1 ? hashTriAmbient(*environment) : hashFlatAmbient(*environment);
    } else {
        hash = hashSkyAmbient(*environment, sky);
        // Intensity is chained only here because the one-colour and three-colour cubes do not use
        // it.
        const float intensity = environment->ambientIntensity();
        giChainHash(hash, &intensity, 4);
    }
    // The mode keeps apart settings that share their colours, such as mode 0 without a sky and
    // mode 3.
    giChainHash(hash, &mode, 4);
    const uint32_t constant = kGIEnvironmentHashConstant;
    giChainHash(hash, &constant, 4);
    return hash;
}

bool fillFlatEnvironment(const SceneEnvironmentSettings& environment, int32_t faceSize, float* texels) {
    const ColorRGBAf& colour = environment.getAmbientSkyColour();
    const float linear[4] = {gammaToLinear(colour.r), gammaToLinear(colour.g), gammaToLinear(colour.b), colour.a};
    // Starting with 6ll makes the whole product 64-bit. A face size of 16 gives 1536 texels.
    const int64_t count = 6ll * faceSize * faceSize;
    for (int64_t i = 0; i < count; ++i) std::memcpy(texels + i * 4, linear, sizeof(linear));
    return true;
}

bool buildAmbientCubemap(const SceneEnvironmentSettings& environment, int32_t faceSize, float* texels) {
    // In the cube's face order, +Y takes the sky colour, -Y the ground colour and the four sides
    // the equator colour.
    const ColorRGBAf* faces[6] = {&environment.ambientEquatorColour(), &environment.ambientEquatorColour(),
                                  &environment.getAmbientSkyColour(),  &environment.ambientGroundColour(),
                                  &environment.ambientEquatorColour(), &environment.ambientEquatorColour()};
    const int32_t rowBytes = faceSize * 4;
    std::vector<uint8_t> image(static_cast<size_t>(rowBytes) * faceSize);
    for (int32_t face = 0; face < 6; ++face) {
        // Bytes are laid out a, r, g, b as the converter expects. Components above 1 are capped at
        // 255 here.
        const uint8_t pixel[4] = {255, toByte(faces[face]->r), toByte(faces[face]->g), toByte(faces[face]->b)};
        for (size_t i = 0; i < image.size(); i += 4) std::memcpy(image.data() + i, pixel, 4);
        convertColorGridBytes(image.data(), faceSize, rowBytes, face, texels, 1.0f / 255.0f, 1.0f, true);
    }
    return true;
}

bool buildEnvironmentCube(int32_t faceSize, float* texels) {
    SceneEnvironmentSettings* environment = getSceneEnvironmentSettings();
    if (!texels || !environment || faceSize <= 0) return false;
    const int32_t mode = environment->ambientMode();
    if (mode != 0 || !environment->getSkyboxMaterial()) {
        return mode == 1 ? buildAmbientCubemap(*environment, faceSize, texels)
                         : fillFlatEnvironment(*environment, faceSize, texels);
    }
    // The null argument means that this caller does not ask which read-back format was used.
    return renderSkyToCubemap(environment->getSkyboxMaterial(), faceSize, texels, environment->ambientIntensity(),
                              nullptr);
}

bool renderSkyToCubemap(MaterialAsset* sky, int32_t faceSize, float* texels, float intensity, bool* outFloat) {
    if (!sky || !texels || faceSize <= 0) return false;
    return renderSkyFaces(reinterpret_cast<Material*>(sky), faceSize, kGISunPointDistance, outFloat,
                          [texels, intensity](int32_t face, const ImageRef& image, bool gammaEncoded) {
                              // Float read-backs already hold colours, so s1 is 1, and their row
                              // size is divided by 4 to count floats: 1024 bytes are 256 floats.
                              // The converters use image.width both as height and to find the
                              // face's offset, so images must be square and faceSize wide.
                              if (image.format == kTexFormatARGBFloat) {
                                  convertColorGrid(reinterpret_cast<const float*>(image.pixels), image.width,
                                                   image.rowBytes / 4, face, texels, 1.0f, intensity, gammaEncoded);
                              } else {
                                  convertColorGridBytes(image.pixels, image.width, image.rowBytes, face, texels,
                                                        1.0f / 255.0f, intensity, gammaEncoded);
                              }
                          });
}

void convertColorGridBytes(const uint8_t* pixels, int32_t width, int32_t rowBytes, int32_t face, float* texels,
                           float s1, float s2, bool gammaInput) {
    convertGrid(pixels, width, rowBytes, face, texels, s1, s2, gammaInput);
}

void convertColorGrid(const float* pixels, int32_t width, int32_t rowFloats, int32_t face, float* texels, float s1,
                      float s2, bool gammaInput) {
    convertGrid(pixels, width, rowFloats, face, texels, s1, s2, gammaInput);
}

// --- the manager's side ------------------------------------------------------

void GIManager::resetEnvironmentHash() {
    // All ones rather than zero, because zero is what updateEnvironment computes when there is no
    // environment to supply. With zero stored, that case would return early and the library would
    // not be told to clear.
    for (uint32_t& word : environmentHash.words) word = 0xFFFFFFFFu;
}

void GIManager::updateEnvironment() {
    if (!updateManager) return;
    SceneGISettings* settings = getSceneTextureSubRecord();
    const Hash128 hash =
        settings && settings->realtimeSuppliesEnvironment() ? hashEnvironmentLighting() : Hash128();
    if (hash == environmentHash) return;
    bool built = false;
    if (hash != Hash128()) {
        // 96 bytes are six faces of four 4-byte floats: a face size of 16 needs 16 * 16 * 96 =
        // 24576 bytes.
        const int32_t bytes = environmentFaceSize * environmentFaceSize * 96;
        if (bytes != environmentTexelBytes) {
            memFree(environmentTexels, kMemProbeSets);
            // Pointer and size are reset before allocating, so a failed allocation leaves a
            // matching null and 0 and a later rebuild allocates again.
            environmentTexels = nullptr;
            environmentTexelBytes = 0;
            environmentTexels = static_cast<float*>(
                memAllocate(static_cast<size_t>(bytes), 16, kMemProbeSets, kAllocQuiet, __FILE__, __LINE__));
            if (environmentTexels) environmentTexelBytes = bytes;
        }
        if (environmentTexels && buildEnvironmentCube(environmentFaceSize, environmentTexels)) {
            built = updateManager->setEnvironment(environmentId, environmentFaceSize, environmentTexels);
        }
    }
    // Reached for a zero hash and for a failed allocation, build or hand-over, so the library does
    // not keep lighting from older settings.
    if (!built) updateManager->clearEnvironment(environmentId);
    updateManager->refreshEnvironment();
    // The hash is stored even if building failed, so the next attempt comes when the settings
    // change or the stored hash is reset.
    environmentHash = hash;
}

}  // namespace engine::gi
