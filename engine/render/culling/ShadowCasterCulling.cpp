/*
 * Finds, for each light, the drawables that can cast shadows into the camera's view, and
 * afterwards which shadow cascades each caster belongs to. Every light works on its own copy of
 * the camera's culling parameters, with the planes replaced by ones built for that light, and
 * fills the visible lists of its own record. The jobs wait for the camera's culling; with
 * occlusion, directional lights add a chain of gather, then per-light occlusion test, then caster
 * chunks. Records, results and render state are referenced by the jobs and must outlive the
 * fences. The cascade masks are computed separately, directly on the calling thread.
 */
#include "render/culling/ShadowCasterCulling.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/ProjectionState.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"

namespace engine {

namespace {

// The caster parameters are copied into each job, while the remaining pointers lead into the
// light's record and the camera's results.
struct CasterCullingJob {
    const CullingParameters* parameters = nullptr;
    CasterCullParameters caster;
    int32_t lightType = kCasterLightPoint;
    const CullingInputList* input = nullptr;
    VisibleList* visible = nullptr;
    int32_t listIndex = 0;
    // Directional lights with occlusion: the light's context, and the results
    // whose flag says whether the camera's occlusion query held.
    void* lightContext = nullptr;
    // Set only when the light was scheduled with occlusion; null sends the chunk to the plane
    // test.
    const CullingResults* results = nullptr;
    JobChunk chunks[kCullingMaxChunks] = {};
    int32_t chunkCount = 0;
};

// Narrows in stages, all within the chunk's own part of the index array: light planes, the shared
// refinement, then the light's shape. Lights that are neither point nor spot stop after the
// refinement.
void runLocalCasterChunk(void* data, uint32_t chunkIndex) {
    CasterCullingJob& job = *static_cast<CasterCullingJob*>(data);
    JobChunk& chunk = job.chunks[chunkIndex];
    const CullingInputList& input = *job.input;
    IndexList out{job.visible->indices + chunk.start, 0};
    cullBoxesAgainstPlanes(out, *job.parameters, input.bounds, chunk.start, chunk.start + chunk.size);
    refineVisibleList(*job.parameters, input.nodes, input.bounds, out);
    if (job.lightType == kCasterLightPoint) {
        filterCastersInSphere(out, input.nodes, input.bounds, job.caster);
    } else if (job.lightType == kCasterLightSpot) {
        filterCastersInLightFrustum(out, input.nodes, input.bounds, job.caster);
    }
    chunk.size = out.count;
}

// Starts from either the occlusion service's answer or the plane test, then applies the same
// refinement and filters to both.
void runDirectionalCasterChunk(void* data, uint32_t chunkIndex) {
    CasterCullingJob& job = *static_cast<CasterCullingJob*>(data);
    JobChunk& chunk = job.chunks[chunkIndex];
    const CullingInputList& input = *job.input;
    const CullingParameters& parameters = *job.parameters;
    IndexList out{job.visible->indices + chunk.start, 0};
    OcclusionServiceInterface* service = job.lightContext != nullptr ? getOcclusionService() : nullptr;
    // The flag can be read here because the job runs behind the light's occlusion test, which
    // itself waits for the camera's culling. If the camera's query failed, the planes decide
    // instead.
    if (service != nullptr && job.results != nullptr && job.results->useOcclusion != 0) {
        // The service keeps, in place and in order, the chunk's entries that
        // can cast into what the camera sees.
        for (int32_t i = 0; i < chunk.size; ++i) out.indices[i] = chunk.start + i;
        // Input and output are the same array, now holding absolute input indices: a chunk with
        // start 256 and size 3 offers 256, 257, 258.
        OcclusionCasterChunk occlusion{out.indices, chunk.size, out.indices};
        const int32_t kept = service->cullCasterChunk(job.lightContext, occlusion, static_cast<int32_t>(chunkIndex));
        // The service's count is forced into 0 to chunk.size, so -1 becomes 0 and 40 out of 32
        // becomes 32. The code below then can't read past the chunk's part.
        out.count = kept < 0 ? 0 : (kept > chunk.size ? chunk.size : kept);
    } else {
        cullBoxesAgainstPlanes(out, parameters, input.bounds, chunk.start, chunk.start + chunk.size);
    }
    refineVisibleList(parameters, input.nodes, input.bounds, out);
    filterCasters(out, input.nodes, input.bounds, job.caster);
    // Last, so the callback is given only casters that passed every other filter; the clamp
    // afterwards keeps it from growing into the next chunk's part.
    if (parameters.customCullCallback != nullptr && out.count > 0) {
        const int32_t before = out.count;
        parameters.customCullCallback(input.nodes, input.bounds, out, parameters.userData);
        if (out.count < 0) out.count = 0;
        if (out.count > before) out.count = before;
    }
    chunk.size = out.count;
}

// Caster jobs use an allocated record even without a scheduler, so this completion frees it on
// both paths. The compaction must come first, as it reads the record's chunks.
void finishCasterJob(void* data) {
    CasterCullingJob* job = static_cast<CasterCullingJob*>(data);
    compactChunkVisibleLists(job->chunks, job->chunkCount, *job->visible);
    freeCullingRecord(job);
}

struct CasterOcclusionTest {
    const CullingResults* results = nullptr;
    LightCasterRecord* record = nullptr;
};

// Reads the camera's visible lists, so it may run only after their completions have closed the
// gaps. The target arrays were sized by scheduleCasterGather.
void runCasterGather(void* data) {
    CullingResults& results = *static_cast<CullingResults*>(data);
    results.casterCandidateCount = gatherCasterCandidates(results.visible, results.parameters.inputs,
                                                          results.casterCandidates.data(),
                                                          results.casterCandidateBoxes.data());
}

// Hands one light's test the boxes of the gathered candidates. What the service works out stays
// with record.occlusionContext, the context that runDirectionalCasterChunk later passes to
// cullCasterChunk. The test record is freed at the end whether or not the test ran.
void runCasterOcclusionTest(void* data) {
    CasterOcclusionTest* test = static_cast<CasterOcclusionTest*>(data);
    const CullingResults& results = *test->results;
    LightCasterRecord& record = *test->record;
    OcclusionServiceInterface* service = getOcclusionService();
    const int32_t count = results.casterCandidateCount;
    if (service != nullptr && results.useOcclusion != 0) {
        // One block holds six floats per candidate. The size is computed for at least one
        // candidate, so an empty list doesn't ask for zero bytes.
        float* corners = static_cast<float*>(
            memAllocate(sizeof(float) * 6 * static_cast<size_t>(count > 0 ? count : 1), 16, kMemScratch, 0,
                        ENGINE_MEM_SITE));
        if (corners != nullptr) {
            float* minima = corners;
            // The minima fill the first half and the maxima the second. With 4 candidates the
            // block has 24 floats, and the maxima start at float 12.
            float* maxima = corners + 3 * static_cast<size_t>(count);
            for (int32_t i = 0; i < count; ++i) {
                // A candidate is an index in the numbering gatherCasterCandidates builds across
                // the lists, which is also how the boxes are laid out.
                const CornerBox& box = results.casterCandidateBoxes[results.casterCandidates[i]];
                minima[3 * i] = box.min.x;
                minima[3 * i + 1] = box.min.y;
                minima[3 * i + 2] = box.min.z;
                maxima[3 * i] = box.max.x;
                maxima[3 * i + 1] = box.max.y;
                maxima[3 * i + 2] = box.max.z;
            }
            // The parameters store the direction negated by setupLightCullingParameters, so this
            // gives back the light's own direction.
            const Vector3 direction = -record.parameters.lightDirection;
            const float lightDirection[3] = {direction.x, direction.y, direction.z};
            service->testShadowCasters(record.occlusionContext, results.occlusionContext, &record.parameters,
                                       lightDirection, minima, maxima, count);
            memFree(corners, kMemScratch);
        }
    }
    freeCullingRecord(test);
}

// With occlusion: sizes the candidate arrays and gathers them after the
// camera's culling. False when there is nothing to gather or no room.
bool scheduleCasterGather(CullingResults& results) {
    int32_t total = 0;
    // The static list is not counted, matching gatherCasterCandidates, which starts at the same
    // list. The total covers the inputs rather than the survivors, because the survivor counts
    // aren't known until the culling has run.
    for (int32_t list = kCullingDynamicList; list < kCullingListCount; ++list) {
        total += results.parameters.inputs[list].count;
    }
    if (total <= 0) return false;
    results.casterCandidates.resize(static_cast<uint32_t>(total));
    results.casterCandidateBoxes.resize(static_cast<uint32_t>(total));
    // A resize that found no memory shows up as a wrong size; the lights then continue with the
    // plane test.
    if (results.casterCandidates.size() != total || results.casterCandidateBoxes.size() != total) {
        reportError("The shadow casters' occlusion candidates could not be allocated; lights cull without occlusion",
                    0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    results.casterCandidateCount = 0;
    if (jobSchedulerExists()) {
        scheduleJobWithDependency(results.casterGatherFence, &runCasterGather, &results, results.cullingFence);
    } else {
        runCasterGather(&results);
    }
    return true;
}

// One job per non-empty input list of the record, after the camera's culling.
void scheduleLightCasterJobs(LightCasterRecord& record, const CameraRenderState& state, JobFence dependency,
                             bool directional, const CullingResults* occlusionResults) {
    // The jobs keep pointers to these parameters and to the record's lists, so the record must not
    // move or be changed until its fence is done.
    CullingParameters& parameters = record.parameters;
    const int32_t listCount = countNonEmptyLists(parameters.inputs);
    // Clearing the counts first means that an early return, or a list skipped below, leaves an
    // empty list rather than one from an earlier use.
    for (VisibleList& visible : record.visible) visible.count = 0;
    if (listCount == 0) return;
    allocateVisibleLists(record.visible, parameters.inputs);
    parameters.visibleLists = record.visible;
    // Computed once and copied into each job. It holds a pointer to the render state, so the state
    // has to live as long as the jobs.
    const CasterCullParameters caster = casterCullParametersFor(record.light, parameters, state, directional);
    const bool scheduled = jobSchedulerExists();
    if (scheduled) beginCombinedFence(record.fence, static_cast<uint32_t>(listCount));
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        const CullingInputList& input = parameters.inputs[i];
        if (input.count <= 0) continue;
        // The lists are filled at input offsets and need room for the whole input. A list without
        // it is skipped, while the light's other lists are still culled.
        if (record.visible[i].indices == nullptr || record.visible[i].capacity < input.count) {
            reportError("A light's caster list could not be allocated; the light gets no casters from it", 0,
                        __FILE__, __LINE__, kReportError, 0);
            continue;
        }
        CasterCullingJob* job = allocateCullingRecord<CasterCullingJob>();
        job->parameters = &parameters;
        job->caster = caster;
        job->lightType = record.light.type;
        job->input = &input;
        job->visible = &record.visible[i];
        job->listIndex = i;
        // Without occlusion results the context is withheld even if the record still has one, so
        // the chunk can't use it.
        job->lightContext = occlusionResults != nullptr ? record.occlusionContext : nullptr;
        job->results = occlusionResults;
        job->chunkCount = splitParallelForRange(job->chunks, input.count, kCasterCullingMinimumChunk);
        runCullingForEach(record.fence, true, directional ? &runDirectionalCasterChunk : &runLocalCasterChunk, job,
                          job->chunkCount, dependency, &finishCasterJob);
    }
    if (scheduled) endCombinedFence(record.fence);
}

}  // namespace

// Overwrites only the view, mask and plane fields, so the camera's parameters must have been
// copied into lightParameters beforehand; the inputs and the callback come from that copy.
void setupLightCullingParameters(const CasterLight& light, const CameraRenderState& state,
                                 CullingParameters& lightParameters, LightCasterRecord& record) {
    lightParameters.visibleLists = record.visible;
    const bool directional = light.type == kCasterLightSun;
    const int32_t kind = directional ? kCasterLightDirectional : kCasterLightPositional;
    const Vector3 vector = directional ? light.direction : light.position;
    // The share of the projection's depth that shadows reach: a shadow distance of 50 with a far
    // plane at 200 gives 0.25. A far value of 0 or less gives 1, which avoids the division.
    const float farRatio = state.projectionFar > 0.0f ? state.shadowDistance / state.projectionFar : 1.0f;
    CasterPlaneSet planes;
    buildShadowCasterCullingPlanes(state.orthographic != 0, state.shadowPlanes, state.inverseCullingViewProjection,
                                   state.position, 1.0f, farRatio, kind, vector, planes, kLightCasterSkipMask);
    lightParameters.cullingMatrix = state.cullingMatrix;
    lightParameters.viewerPosition = state.position;
    lightParameters.camera.orthographic = state.orthographic;
    lightParameters.camera.pixelHeight = static_cast<int32_t>(state.wholePixelHeight);
    lightParameters.camera.position = state.position;
    lightParameters.camera.fieldOfView = state.fieldOfView;
    lightParameters.camera.orthographicSize = state.orthographicSize;
    lightParameters.cullingMask = state.cullingMask;
    // Replaces the camera's planes from the copy. With those, a caster outside the view whose
    // shadow falls into it would be lost.
    lightParameters.setCullingPlanes(planes.planes, planes.count);
    if (directional) lightParameters.lightDirection = -light.direction;
}

// Pure computation on its inputs, apart from keeping a pointer to state in the result. The light
// matrices and planes are filled for spot lights only.
CasterCullParameters casterCullParametersFor(const CasterLight& light, const CullingParameters& lightParameters,
                                             const CameraRenderState& state, bool directional) {
    CasterCullParameters caster;
    caster.renderState = &state;
    // An area light handled as directional gets the value 2, which can't match the test for 1
    // below, so its lightmapped casters are not skipped.
    const int32_t bakeState = directional && light.type == kCasterLightArea ? 2 : light.bakeState;
    caster.skipLightmapped = lightParameters.casterFlag != 0 && bakeState == 1 ? 1 : 0;
    // A layer has to be set in both masks: light 0110 and camera 0011 leave 0010.
    caster.layerMask = light.cullingMask & state.cullingMask;
    caster.lightSphere = light.boundingSphere;
    if (light.type == kCasterLightSpot) {
        // The light shines along its +z; the projection looks down -z.
        Matrix4x4 flip;
        flip.setScale({1.0f, 1.0f, -1.0f});
        caster.worldToLight = flip;
        // The flip is applied after the move into light space, so a point 5 units along the
        // light's +z ends at z = -5, in front of the projection.
        caster.worldToLight.multiplyInPlace(light.worldToLight);
        caster.spotProjection.setPerspectiveCotangent(light.spotCotangent, kSpotCasterNear, light.range);
        Matrix4x4 lightClip = caster.spotProjection;
        // Combines world to light, flip and projection in one matrix, so the extracted planes are
        // in world space and can be tested against world bounds directly.
        lightClip.multiplyInPlace(caster.worldToLight);
        extractFrustumPlanes(lightClip, caster.lightPlanes);
    }
    return caster;
}

// Handles the records from first up to, but not including, end. No occlusion results are passed
// on, so these jobs wait only for the camera's culling.
void scheduleLocalLightCasterCulling(LightCasterRecord* records, int32_t first, int32_t end,
                                     const CullingParameters& cameraParameters, CullingResults& results) {
    if (results.renderState == nullptr) return;
    for (int32_t i = first; i < end; ++i) {
        LightCasterRecord& record = records[i];
        // The copy must come before the setup, which would otherwise have its planes and view
        // values overwritten.
        CullingParameters::copy(record.parameters, cameraParameters);
        setupLightCullingParameters(record.light, *results.renderState, record.parameters, record);
        scheduleLightCasterJobs(record, *results.renderState, results.cullingFence, false, nullptr);
    }
}

void scheduleDirectionalCasterCulling(LightCasterRecord* records, int32_t count,
                                      const CullingParameters& cameraParameters, CullingResults& results) {
    if (count <= 0 || cameraParameters.renderingPath == 0 || results.renderState == nullptr) return;
    OcclusionServiceInterface* service = getOcclusionService();
    // The gather stands last in the condition because it allocates and schedules work; it starts
    // only when the other conditions hold. It is done once and shared by all lights of this call.
    const bool occlusion = service != nullptr && results.occlusionQueried != 0 && results.occlusionContext != nullptr &&
                           scheduleCasterGather(results);
    for (int32_t i = 0; i < count; ++i) {
        LightCasterRecord& record = records[i];
        CullingParameters::copy(record.parameters, cameraParameters);
        setupLightCullingParameters(record.light, *results.renderState, record.parameters, record);
        JobFence dependency = results.cullingFence;
        const bool withOcclusion = occlusion && countNonEmptyLists(record.parameters.inputs) > 0;
        if (withOcclusion) {
            // A context already on the record is used again. If creation yields null, the light
            // takes the branch without occlusion.
            if (record.occlusionContext == nullptr) record.occlusionContext = service->createLightContext();
        }
        if (withOcclusion && record.occlusionContext != nullptr) {
            CasterOcclusionTest* test = allocateCullingRecord<CasterOcclusionTest>();
            test->results = &results;
            test->record = &record;
            if (jobSchedulerExists()) {
                scheduleJobWithDependency(record.casterTestFence, &runCasterOcclusionTest, test,
                                          results.casterGatherFence);
                // The caster chunks now wait for this light's test instead of the camera's culling
                // directly. The culling is still covered, since the test waits for the gather and
                // the gather for the culling.
                dependency = record.casterTestFence;
            } else {
                runCasterOcclusionTest(test);
            }
            scheduleLightCasterJobs(record, *results.renderState, dependency, true, &results);
        } else {
            scheduleLightCasterJobs(record, *results.renderState, dependency, true, nullptr);
        }
    }
}

// Joins the lists into one numbering by adding the sizes of the earlier gathered inputs. If the
// first has 10 entries, visible index 2 of the next becomes 12. Indices are written only for
// visible entries but boxes for every input entry, so outBoxes needs room for the full total.
int32_t gatherCasterCandidates(const VisibleList* visible, const CullingInputList* inputs, int32_t* outIndices,
                               CornerBox* outBoxes) {
    int32_t written = 0;
    int32_t base = 0;
    for (int32_t list = kCullingDynamicList; list < kCullingListCount; ++list) {
        const CullingInputList& input = inputs[list];
        const int32_t count = visible[list].count < input.count ? visible[list].count : input.count;
        for (int32_t i = 0; i < count; ++i) outIndices[written++] = visible[list].indices[i] + base;
        for (int32_t i = 0; i < input.count; ++i) {
            const AABB& box = input.bounds[i];
            // Turns center and extent into corners: center 5 with extent 2 gives 3 to 7 on that
            // axis.
            outBoxes[base + i] = {box.center - box.extent, box.center + box.extent};
        }
        // Advances by the input size, not by the visible count, because the indices refer to input
        // positions.
        base += input.count;
    }
    return written;
}

// Writes one mask per caster, where bit c stands for cascade c. A mask starts with all bits set
// and the tests only clear them, so a disabled cascade, which both tests skip, keeps its bit.
void computeCascadeCasterMasks(const AABB* const* casterBounds, uint32_t* masks, int32_t casterCount,
                               const CascadeCasterRange* cascades, int32_t cascadeCount,
                               const Matrix4x4& worldToLight, const Vector3& lightDirection,
                               const CameraRenderState& state, bool directional) {
    // The masks are left untouched here, so the caller can't rely on them for a single cascade of
    // a light that isn't directional.
    if (cascadeCount <= 1 && !directional) return;
    if (cascadeCount > kMaxCascadeMasks) cascadeCount = kMaxCascadeMasks;
    float lightX[kMaxCascadeMasks] = {};
    float lightY[kMaxCascadeMasks] = {};
    CasterPlaneSet planes[kMaxCascadeMasks];
    for (int32_t c = 0; c < cascadeCount; ++c) {
        if (!cascades[c].enabled) continue;
        if (directional) {
            const Vector3& center = cascades[c].sphereCenter;
            // Moves the sphere's center into light space and keeps only x and y. Depth along the
            // light doesn't matter, since a caster can shadow a cascade from far in front of it.
            lightX[c] = dot(worldToLight.getRow(0).xyz(), center) + worldToLight.m[12];
            lightY[c] = dot(worldToLight.getRow(1).xyz(), center) + worldToLight.m[13];
        }
        if (cascadeCount > 1) {
            Plane frustum[6];
            for (int32_t p = 0; p < 6; ++p) frustum[p] = state.shadowPlanes[p];
            // Narrows the shadow frustum to the cascade's own slice. For a slice from 20 to 40
            // with near clip 0.5 and shadow distance 100, the two distances drop by 19.5 and 60.
            frustum[4].distance -= cascades[c].startDistance - state.nearClip;
            frustum[kCullingFarPlane].distance -= state.shadowDistance - cascades[c].endDistance;
            uint32_t skip = kCasterSidePlanesMask;
            // The first cascade also skips the near plane and the last the far plane; a cascade in
            // between skips only the side planes.
            if (c == 0) skip |= kCasterNearPlaneMask;
            if (c == cascadeCount - 1) skip |= kCasterFarPlaneMask;
            // Both ratios are relative to the projection's own planes: a slice from 20 to 40 with
            // near 0.5 and far 200 gives 40 and 0.2. A plane value of 0 or less falls back to 1.
            const float nearRatio = state.projectionNear > 0.0f ? cascades[c].startDistance / state.projectionNear : 1.0f;
            const float farRatio = state.projectionFar > 0.0f ? cascades[c].endDistance / state.projectionFar : 1.0f;
            buildShadowCasterCullingPlanes(state.orthographic != 0, frustum, state.inverseCullingViewProjection,
                                           state.position, nearRatio, farRatio, kCasterLightDirectional,
                                           lightDirection, planes[c], skip);
        }
    }
    // Four cascades give binary 1111. With none, a directional light gets 0, and so does every
    // mask.
    const uint32_t all = (1u << cascadeCount) - 1u;
    for (int32_t i = 0; i < casterCount; ++i) {
        const AABB& box = *casterBounds[i];
        uint32_t mask = all;
        if (directional) {
            // The box is treated as its bounding sphere, which holds for any rotation of the
            // light: extent (1, 2, 2) gives radius 3.
            const float radius = Vector3::magnitude(box.extent);
            const float x = dot(worldToLight.getRow(0).xyz(), box.center) + worldToLight.m[12];
            const float y = dot(worldToLight.getRow(1).xyz(), box.center) + worldToLight.m[13];
            for (int32_t c = 0; c < cascadeCount; ++c) {
                if (!cascades[c].enabled) continue;
                const float dx = x - lightX[c];
                const float dy = y - lightY[c];
                const float reach = radius + cascades[c].sphereRadius;
                // Comparing squares saves a square root, and touching circles count as a hit.
                // Offsets 5 and 12 give 169, and a reach of 3 + 10 also gives 169, so the bit
                // stays.
                if (dx * dx + dy * dy > reach * reach) mask &= ~(1u << c);
            }
        }
        if (cascadeCount > 1) {
            for (int32_t c = 0; c < cascadeCount; ++c) {
                // Bits cleared by the circle test are not tested again, so the costlier plane test
                // runs only where it can still change the mask.
                if (!cascades[c].enabled || (mask & (1u << c)) == 0) continue;
                if (!intersectAABBPlanes(box, planes[c].planes, planes[c].count)) mask &= ~(1u << c);
            }
        }
        masks[i] = mask;
    }
}

}  // namespace engine
