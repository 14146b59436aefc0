#pragma once
// The frustum-culling scene the benchmarks share: 100,000 boxes spread around
// a camera at (0, 10, 0) looking at (40, 0, 60), with the same view-projection
// matrix for glm and for the engine (both column-major, translation in 12-14).

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "math/Bounds.h"
#include "math/Matrix4x4.h"

namespace engine::bench {

constexpr int kFrustumBoxCount = 100000;

struct GlmBox {
    glm::vec3 center;
    glm::vec3 extent;
};

struct FrustumBoxes {
    glm::mat4 glmViewProjection;
    Matrix4x4 viewProjection;
    std::vector<AABB> boxes;
    std::vector<GlmBox> glmBoxes;

    FrustumBoxes() {
        const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.3f, 500.0f);
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 10, 0), glm::vec3(40, 0, 60), glm::vec3(0, 1, 0));
        glmViewProjection = projection * view;
        std::memcpy(viewProjection.m, &glmViewProjection[0][0], sizeof(viewProjection.m));

        std::mt19937 random(2024);
        std::uniform_real_distribution<float> position(-400.0f, 400.0f), size(0.2f, 6.0f);
        boxes.reserve(kFrustumBoxCount);
        glmBoxes.reserve(kFrustumBoxCount);
        for (int i = 0; i < kFrustumBoxCount; ++i) {
            AABB box{{position(random), position(random) * 0.1f, position(random)},
                     {size(random), size(random), size(random)}};
            boxes.push_back(box);
            glmBoxes.push_back({glm::vec3(box.center.x, box.center.y, box.center.z),
                                glm::vec3(box.extent.x, box.extent.y, box.extent.z)});
        }
    }
};

// The six planes w ± x, w ± y, w ± z of a view-projection matrix, unnormalised.
inline void glmFrustumPlanes(const glm::mat4& m, glm::vec4 out[6]) {
    const glm::mat4 t = glm::transpose(m);  // columns of the transpose are the rows of m
    out[0] = t[3] + t[0];
    out[1] = t[3] - t[0];
    out[2] = t[3] + t[1];
    out[3] = t[3] - t[1];
    out[4] = t[3] + t[2];
    out[5] = t[3] - t[2];
}

// The plain test: the box is out as soon as it lies wholly behind one plane.
inline bool glmBoxInsidePlanes(const GlmBox& box, const glm::vec4 planes[6]) {
    for (int i = 0; i < 6; ++i) {
        const glm::vec3 normal(planes[i]);
        if (glm::dot(normal, box.center) + glm::dot(glm::abs(normal), box.extent) + planes[i].w < 0.0f) return false;
    }
    return true;
}

}  // namespace engine::bench
