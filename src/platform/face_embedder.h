#pragma once
// The face-embedding model: a TensorFlow Lite flatbuffer whose one input is a
// 1 x 112 x 112 x 3 float tensor (a picture, red-green-blue, rows top to bottom) and whose
// one output is a 1 x 192 float tensor (the embedding). Used in the steps of an interpreter:
// create the model from a buffer, create the interpreter (which allocates its tensors and
// keeps what it needs of the model), copy the input in, invoke, copy the output out.
//
// The real implementation reads the flatbuffer itself and runs the graph in OpenCV's dnn
// module, kept in the vision module (kelmo_vision_module) that is loaded on first use.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class FaceEmbedder {
public:
    static constexpr int kInputSide = 112;
    static constexpr int kChannels = 3;
    static constexpr int kInputSize = kInputSide * kInputSide * kChannels;
    static constexpr int kEmbeddingSize = 192;

    virtual ~FaceEmbedder() = default;
    // Each step throws AppError when it fails.
    virtual void createModel(const QByteArray& buffer) = 0;
    virtual void createInterpreter() = 0;
    virtual void copyInput(const std::vector<float>& input) = 0;
    virtual void invoke() = 0;
    virtual std::vector<float> copyOutput() const = 0;

    static std::unique_ptr<FaceEmbedder> create();
    static void setFactoryForTesting(std::function<std::unique_ptr<FaceEmbedder>()> factory);
};
