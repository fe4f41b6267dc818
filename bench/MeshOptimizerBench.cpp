// The vertex-cache optimiser on the product's meshes (the shipped scene pack, read from the
// program's resources): average cache miss ratio (vertices transformed per triangle) with
// first-in-first-out caches of 16 and 32 entries, in the file's order, after the face and
// vertex optimisers, and after them from a shuffled face order; the floor is vertices per
// triangle (every vertex transformed once). Also the optimisers' time, fastest and median of
// runs. Each figure with a goal prints it, and the last line gives the worst mesh against both.
#include "BenchClock.h"

#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/MeshOptimizer.h"

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRuns = 15;
constexpr uint32_t kSmallestMesh = 1000; // vertices
constexpr uint32_t kGoalCache = 16;
constexpr double kGoalMissRatio = 0.65;
// Twice the time a triangle of the cache-scoring walk this optimiser replaced, on the same
// meshes on a quiet build machine (medians of 0.25 to 0.31 microseconds).
constexpr double kGoalMicrosecondsPerTriangle = 0.50;

struct CWorst {
    double missRatio = 0;
    double microsecondsPerTriangle = 0;
};

// The faces in the optimiser's order, renumbered by its vertex order; the time both took.
std::vector<uint16_t> Optimised(const std::vector<uint16_t>& indices, uint32_t vertexCount, double& seconds)
{
    const uint32_t faces = uint32_t(indices.size() / 3);
    const double start = WallSeconds();
    std::vector<uint32_t> faceRemap, vertexRemap;
    OptimizeFaces(indices.data(), faces, vertexCount, faceRemap);
    std::vector<uint16_t> reordered(faces * 3);
    for (uint32_t i = 0; i < faces; ++i)
        std::memcpy(&reordered[3 * i], &indices[3 * size_t(faceRemap[i])], 3 * sizeof(uint16_t));
    OptimizeVertices(reordered.data(), faces, vertexCount, vertexRemap);
    for (uint16_t& index : reordered)
        index = uint16_t(vertexRemap[index]);
    seconds = WallSeconds() - start;
    return reordered;
}

std::vector<uint16_t> ShuffledFaces(const std::vector<uint16_t>& indices)
{
    std::vector<uint32_t> order(indices.size() / 3);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(20240521));
    std::vector<uint16_t> shuffled;
    for (uint32_t f : order)
        shuffled.insert(shuffled.end(), indices.begin() + 3 * f, indices.begin() + 3 * f + 3);
    return shuffled;
}

const char* Verdict(double figure, double goal)
{
    return figure <= goal ? "met" : "MISSED";
}

void Report(const char* name, const ScenePack::Mesh& mesh, CWorst& worst)
{
    std::vector<uint16_t> indices(size_t(mesh.numindices()) / 3 * 3);
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * sizeof(uint16_t));
    const uint32_t faces = uint32_t(indices.size() / 3);
    const uint32_t vertices = uint32_t(mesh.numvertices());

    std::vector<double> times;
    std::vector<uint16_t> optimised;
    for (int run = 0; run < kRuns; ++run) {
        double seconds = 0;
        optimised = Optimised(indices, vertices, seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    double unused = 0;
    const std::vector<uint16_t> fromShuffled = Optimised(ShuffledFaces(indices), vertices, unused);

    auto acmr = [&](const std::vector<uint16_t>& list, uint32_t cache) {
        return AverageCacheMissRatio(list.data(), faces, cache);
    };
    std::printf("%-14s %6u vertices %6u triangles  floor %.3f\n", name, vertices, faces, double(vertices) / faces);
    for (uint32_t cache : {16u, 32u}) {
        char goal[32] = "";
        if (cache == kGoalCache)
            std::snprintf(goal, sizeof goal, "; goal <= %.2f", kGoalMissRatio);
        std::printf("  FIFO %2u: file order %.3f  optimised %.3f (%.0f%% fewer%s)  optimised from shuffled %.3f\n",
                    cache, acmr(indices, cache), acmr(optimised, cache),
                    100.0 * (1.0 - acmr(optimised, cache) / acmr(indices, cache)), goal, acmr(fromShuffled, cache));
    }
    // The fastest run is the one least disturbed by other work on the machine.
    const double perTriangle = times.front() * 1e6 / faces;
    std::printf("  optimisers (faces, then vertices): fastest %.2f ms, median %.2f ms of %d runs; "
                "%.3f us a triangle (goal <= %.2f)\n",
                times.front() * 1000, times[kRuns / 2] * 1000, kRuns, perTriangle, kGoalMicrosecondsPerTriangle);
    worst.missRatio = std::max(worst.missRatio, double(acmr(optimised, kGoalCache)));
    worst.microsecondsPerTriangle = std::max(worst.microsecondsPerTriangle, perTriangle);
}

} // namespace

int main()
{
    Storage::CMainStorage::SetInstance(std::make_unique<Storage::CMainStorage>());
    bool complete = false;
    const std::unique_ptr<ScenePack::Scene> scene = ScenePack::ParseSceneFile("lirabelle.qpk", &complete);
    if (!scene || !complete) {
        std::printf("the product's scene pack did not parse\n");
        return 1;
    }
    CWorst worst;
    for (const ScenePack::GeomObject& object : scene->geomobject()) {
        if (object.meshframe_size() == 0)
            continue;
        for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
            if (uint32_t(mesh.numvertices()) >= kSmallestMesh && ScenePack::MeshSizesAgree(mesh, D3DXGetFVFVertexSize(DWORD(mesh.vertexformat()))))
                Report(object.object().name().c_str(), mesh, worst);
    }
    std::printf("worst mesh: FIFO %u miss ratio %.3f (goal <= %.2f: %s), %.3f us a triangle (goal <= %.2f: %s)\n",
                kGoalCache, worst.missRatio, kGoalMissRatio, Verdict(worst.missRatio, kGoalMissRatio),
                worst.microsecondsPerTriangle, kGoalMicrosecondsPerTriangle,
                Verdict(worst.microsecondsPerTriangle, kGoalMicrosecondsPerTriangle));
    return 0;
}
