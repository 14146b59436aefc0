/*
 * Fills each probe-lighting volume's 3D texture with light-probe lighting and produces the records
 * shaders sample it by. Once per frame updateProbeLightingVolumes numbers the volumes, refreshes
 * bounds and resolution, and, where a resample is due, readies the textures, samples the grid in
 * jobs and uploads the result. Every volume owns two textures and writes them in turn, with its
 * current index naming the latest. The order matters: textures are sized from the resolution, and
 * a record describes whichever texture is current after sampling.
 */
#include "lighting/probes/ProbeVolumeSampling.h"

#include "app/settings/SceneTextureSettings.h"
#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

constexpr uint32_t kProbeVolumeTextureFlags = 61;
constexpr int32_t kProbeVolumeFilterMode = 1;
constexpr int32_t kProbeVolumeClampWrap = 1;
constexpr int32_t kMinimumVolumeShaderLevel = 40;

// What every job reads: the camera's probe block, the grid's placement and
// the texture. Job i samples cells 64 i .. 64 i + 63 in x-fastest order,
// working out their positions itself, so the main thread only schedules.
struct ProbeSampleJobs {
    CameraRenderParams params;
    ProbeVolumeEvaluateFunction evaluate = nullptr;
    bool constantLast = false;
    // Shared starting hint for the probe search; -1 when no renderer supplied one.
    int32_t startCell = -1;
    float* texels = nullptr;
    uint32_t resolution[3] = {0, 0, 0};
    uint32_t cellCount = 0;
    // One over the cell count per axis.
    float inverse[3] = {0.0f, 0.0f, 0.0f};
    Vector3 minimum;
    Vector3 size;
    bool local = false;
    Matrix4x4 toWorld;
};

// Clearing the lowest set bit leaves nothing only for a power of two: 8 & 7 is 0, but 12 & 11 is
// 8. Zero is excluded by the first test.
bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Gives null for id 0, for an id that no longer resolves and for an object of another class, so
// the cast is reached only by volume textures.
VolumeTexture* resolveVolumeTexture(InstanceId id, bool loadDirectly = false) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id, loadDirectly);
    if (object == nullptr || !object->isDerivedFrom(*VolumeTexture::staticDescriptor())) return nullptr;
    return static_cast<VolumeTexture*>(object);
}

void sampleProbeVolumeJob(void* data, uint32_t index) {
    const auto& jobs = *static_cast<const ProbeSampleJobs*>(data);
    const uint32_t rx = jobs.resolution[0], ry = jobs.resolution[1];
    const uint32_t first = index * kProbeSamplesPerJob;
    // The last job may be short: with 100 cells, job 1 covers 64 to 99.
    const uint32_t end = first + kProbeSamplesPerJob < jobs.cellCount ? first + kProbeSamplesPerJob : jobs.cellCount;
    // A copy per job, because the block is shared by all of them; it carries over from one cell to
    // the next within the job.
    int32_t cell = jobs.startCell;
    for (uint32_t linear = first; linear < end; ++linear) {
        // For a grid 4 wide and 2 high, linear index 13 is x = 13 % 4 = 1, y = 3 % 2 = 1, z = 13 /
        // 8 = 1.
        const uint32_t cellIndex[3] = {linear % rx, (linear / rx) % ry, linear / (rx * ry)};
        Vector3 position;
        for (int32_t axis = 0; axis < 3; ++axis) {
            // The half step puts the sample at the cell's centre: minimum -2, size 8 and 4 cells
            // place cell 1 at -2 + 8 x 1.5 x 0.25 = 1.
            const float offset = jobs.size[axis] * (static_cast<float>(cellIndex[axis]) + 0.5f);
            position[axis] = jobs.minimum[axis] + offset * jobs.inverse[axis];
        }
        if (jobs.local) position = jobs.toWorld.multiplyPoint3(position);
        SphericalHarmonicsL2 coefficients;
        jobs.evaluate(jobs.params, position, cell, coefficients);
        float packed[12];
        packSHForShader(coefficients, jobs.constantLast, packed);
        // Red, green and blue of a cell sit a row width apart in its texel row.
        const size_t rowStart = (static_cast<size_t>(cellIndex[2]) * ry + cellIndex[1]) * 4 * rx;
        // With rx = 4, cell x = 1 of the first row writes texels 1, 5 and 9, four floats each. The
        // last quarter of the 4 rx wide row is not written here. No two cells share a texel, so
        // the jobs need no lock.
        for (int32_t channel = 0; channel < 3; ++channel) {
            float* texel = jobs.texels + (rowStart + static_cast<size_t>(channel) * rx + cellIndex[0]) * 4;
            for (int32_t i = 0; i < 4; ++i) texel[i] = packed[channel * 4 + i];
        }
    }
}

bool constantTermLast() {
    const GpuCaps* caps = getGpuCaps();
    return caps != nullptr && caps->textureFormatSupported[kTexFormatARGBFloat];
}

}  // namespace

bool areProbeVolumesSupported() {
    const GpuCaps* caps = getGpuCaps();
    if (caps == nullptr) return false;
    return caps->shaderLevel >= kMinimumVolumeShaderLevel && caps->supportsVolumeTextures &&
           (caps->textureFormatSupported[kTexFormatARGBFloat] || caps->textureFormatSupported[kTexFormatRGBAFloat]);
}

// Keeps four numbers per colour channel out of nine. With c[0] = 1, c[1] = 0.1, c[2] = 0.2, c[3] =
// 0.3 and c[6] = 0.25 the constant is 0.75, and the texel is (0.3, 0.1, 0.2, 0.75) with the
// constant last, otherwise (0.75, 0.3, 0.1, 0.2).
void packSHForShader(const SphericalHarmonicsL2& coefficients, bool constantLast, float out[12]) {
    for (int32_t channel = 0; channel < 3; ++channel) {
        const float* c = coefficients.coefficients + channel * 9;
        const float constant = static_cast<float>(static_cast<double>(c[0]) - static_cast<double>(c[6]));
        float* texel = out + channel * 4;
        if (constantLast) {
            texel[0] = c[3];
            texel[1] = c[1];
            texel[2] = c[2];
            texel[3] = constant;
        } else {
            texel[0] = constant;
            texel[1] = c[3];
            texel[2] = c[1];
            texel[3] = c[2];
        }
    }
}

VolumeTexture* createProbeVolumeTexture(const ProbeLightingVolume& volume, const char* name) {
    ReflectedObject* object =
        createObjectOfClass(VolumeTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
    if (object == nullptr) return nullptr;
    auto* texture = static_cast<VolumeTexture*>(object);
    texture->resetToDefaults();
    texture->finishSetup(kSetupEntityByCode);
    texture->setAuxFlags(kProbeVolumeTextureFlags);
    const uint32_t* r = volume.resolution();
    // Refused (and reported by the texture) for sides that are not powers of
    // two; the texture then has no pixels and sampling writes none.
    texture->create(static_cast<int32_t>(4 * r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[2]),
                    kTexFormatARGBFloat, false);
    texture->setName(name);
    texture->setFilterMode(kProbeVolumeFilterMode);
    texture->setAnisoLevel(0);
    texture->setSamplerField3(kProbeVolumeClampWrap);
    texture->applySamplerSettings();
    return texture;
}

void ProbeLightingVolume::ensureTextures() {
    const int32_t width = static_cast<int32_t>(4 * resolution_[0]);
    const int32_t height = static_cast<int32_t>(resolution_[1]);
    const int32_t depth = static_cast<int32_t>(resolution_[2]);
    // Resolution (3, 2, 2) needs a width of 12, which is no power of two, so create would refuse
    // it.
    const bool storable = isPowerOfTwo(4 * resolution_[0]) && isPowerOfTwo(resolution_[1]) && isPowerOfTwo(resolution_[2]);
    for (InstanceId& slot : volumeTextures_) {
        if (VolumeTexture* texture = resolveVolumeTexture(slot)) {
            const bool sameSize = texture->getWidth() == width && texture->getHeight() == height &&
                                  texture->getDepthOrSliceCount() == depth;
            // A texture without pixels stands for any size that cannot have
            // them: making another would only repeat the refusal.
            const bool refusedBefore = texture->mipImage(0).pixels == nullptr && !storable;
            if (!sameSize && !refusedBefore) {
                destroyObject(texture);
                slot = 0;
            }
        }
        // Also catches a slot whose id is set but whose texture has since been destroyed
        // elsewhere.
        if (slot == 0 || resolveVolumeTexture(slot) == nullptr) {
            VolumeTexture* made = createProbeVolumeTexture(*this, kProbeVolumeTextureName);
            slot = made != nullptr ? made->getInstanceId() : 0;
        }
    }
}

ProbeVolumeRenderRecord ProbeLightingVolume::fillRenderRecord() const {
    VolumeTexture* texture = resolveVolumeTexture(volumeTextures_[currentTexture_]);
    // Falling back to the default record keeps one record per volume even before its first texture
    // exists.
    if (texture == nullptr) return defaultProbeVolumeRecord();
    ProbeVolumeRenderRecord record;
    record.gpuTextureId = texture->getTextureId();
    record.texelWidth = texture->getTexelWidth();
    getSamplingBounds(record.samplingCentre, record.samplingExtents);
    record.localSpace = boundsMode_ == kVolumeBoundsLocalRenderers || boundsMode_ == kVolumeBoundsCustom ? 1 : 0;
    getWorldToVolume(record.worldToVolume);
    return record;
}

void ProbeLightingVolume::releaseTextures() {
    for (InstanceId& slot : volumeTextures_) {
        if (slot == 0) continue;
        // Asks for a direct load, unlike the other lookups. Zeroing the slot afterwards makes a
        // second call do nothing.
        if (VolumeTexture* texture = resolveVolumeTexture(slot, true)) destroyObject(texture);
        slot = 0;
    }
}

ProbeVolumeRenderRecord defaultProbeVolumeRecord() {
    ProbeVolumeRenderRecord record;
    record.gpuTextureId = defaultTextureForDimension(kVolumeTextureDimension);
    record.texelWidth = 1.0f;
    record.samplingCentre = Vector3::zero();
    record.samplingExtents = Vector3(kLargeFloat, kLargeFloat, kLargeFloat);
    record.worldToVolume = Matrix4x4::identity();
    record.localSpace = 1;
    return record;
}

void sampleProbeLightingVolume(ProbeLightingVolume& volume, ProbeVolumeEvaluateFunction evaluate,
                               bool constantLast) {
    const uint32_t* r = volume.resolution();
    const uint32_t rx = r[0], ry = r[1], rz = r[2];
    const float inverse[3] = {1.0f / static_cast<float>(rx), 1.0f / static_cast<float>(ry),
                              1.0f / static_cast<float>(rz)};
    // Flipping first directs the writes at the texture not used by the last record; afterwards the
    // caller's currentTexture() names the one just filled, which is the one to upload.
    volume.flipCurrentTexture();
    VolumeTexture* texture = resolveVolumeTexture(volume.volumeTexture(volume.currentTexture()));
    float* texels = texture != nullptr ? reinterpret_cast<float*>(texture->mipImage(0).pixels) : nullptr;
    if (texels == nullptr || evaluate == nullptr) return;

    const uint32_t cellCount = rx * ry * rz;
    // Rounds up so a partial block gets its own job: 64 cells need 1 job, 65 need 2.
    const uint32_t jobCount = (cellCount + kProbeSamplesPerJob - 1) / kProbeSamplesPerJob;
    ProbeSampleJobs jobs;
    jobs.evaluate = evaluate;
    jobs.constantLast = constantLast;
    fillCameraRenderParams(jobs.params);
    GameEntity* entity = volume.getEntity();
    // The search keeps any hint other than -1, so startCell must still hold its initial value
    // here.
    findFirstProbeVolumeRendererHint(entity != nullptr ? entity->getTransform() : nullptr, jobs.startCell);
    jobs.texels = texels;
    jobs.resolution[0] = rx;
    jobs.resolution[1] = ry;
    jobs.resolution[2] = rz;
    jobs.cellCount = cellCount;
    for (int32_t axis = 0; axis < 3; ++axis) jobs.inverse[axis] = inverse[axis];

    Vector3 centre, extents;
    // Unless samples are cell-centred, these bounds are wider than the box so that the outer cell
    // centres land on its faces: extent 3 with 4 cells widens to 4, and the first centre lies at
    // -4 + 8 x 0.5 x 0.25 = -3 from the middle.
    volume.getSamplingBounds(centre, extents);
    jobs.minimum = centre - extents;
    jobs.size = extents * 2.0f;
    jobs.local = volume.getVolumeToWorld(jobs.toWorld);

    if (jobSchedulerExists()) {
        JobFence fence;
        scheduleJobForEach(fence, &sampleProbeVolumeJob, &jobs, jobCount);
        // The jobs read `jobs` from this stack frame and write into the texture's pixels, so the
        // function must not return, nor the caller upload, before they finish.
        waitForJobAndClear(fence);
    } else {
        for (uint32_t i = 0; i < jobCount; ++i) sampleProbeVolumeJob(&jobs, i);
    }
}

void updateProbeLightingVolumes(ProbeLightingVolumeList& list, ProbeVolumeEvaluateFunction evaluate) {
    if (list.volumeCount() == 0) return;
    DynamicArray<ProbeVolumeRenderRecord>& records = list.records();
    records.resize(0);
    SceneTextureSettings* settings = getSceneTextureSettings();
    list.setEnabled(settings != nullptr && settings->hasProbes() && areProbeVolumesSupported());
    const bool constantLast = constantTermLast();
    for (int32_t i = 0; i < list.volumeCount(); ++i) {
        ProbeLightingVolume* volume = list.volumeAt(i);
        volume->setListIndex(static_cast<int16_t>(i));
        volume->updateBounds();
        volume->updateResolution();
        // A volume starts out needing a refresh, so even one on request is sampled once. While the
        // list is disabled the flag stays set, and the resample happens when volumes are enabled
        // again.
        if (list.enabled() && (volume->refreshMode() == kVolumeRefreshEveryFrame || volume->needsRefresh())) {
            volume->ensureTextures();
            sampleProbeLightingVolume(*volume, evaluate, constantLast);
            if (VolumeTexture* texture = resolveVolumeTexture(volume->volumeTexture(volume->currentTexture())))
                texture->uploadToGpu();
            volume->clearNeedsRefresh();
        }
        // Pushed for every volume, sampled or not, so that a volume's list index also finds its
        // record.
        records.push_back(volume->fillRenderRecord());
    }
}

}  // namespace engine
