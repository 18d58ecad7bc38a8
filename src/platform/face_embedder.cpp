/*
 * Runs a face-embedding network held in the vision module, through C functions resolved by name.
 * The calls build on each other: createModel keeps the bytes, createInterpreter turns them into a
 * network, copyInput stores a picture, invoke runs it and copyOutput returns the embedding. A step
 * whose predecessor has left nothing behind throws AppError. The class owns the network handle and
 * frees it when destroyed.
 */
#include "face_embedder.h"

#include "app_error.h"
#include "module_loader.h"
#include "vision_module/vision_module_api.h"

#include <array>

namespace {

std::function<std::unique_ptr<FaceEmbedder>()>& embedderFactoryForTesting()
{
    static std::function<std::unique_ptr<FaceEmbedder>()> factory;
    return factory;
}

QFunctionPointer visionSymbol(const char* name)
{
    return module_loader::resolve(QStringLiteral("kelmo_vision_module"), name);
}

class DnnFaceEmbedder : public FaceEmbedder {
public:
    // The network was allocated by the module, so it is given back to the module's own destroy
    // function; without a network that pointer may still be null.
    ~DnnFaceEmbedder() override
    {
        if (m_network)
            m_destroy(m_network);
    }

    // The identifier sits in bytes 4 to 7, hence the minimum of 8 bytes. Only this mark is checked
    // here; the content is first read when the interpreter is created.
    void createModel(const QByteArray& buffer) override
    {
        // A TensorFlow Lite flatbuffer carries the identifier "TFL3" after its root offset.
        if (buffer.size() < 8 || buffer.mid(4, 4) != "TFL3")
            throw AppError(QStringLiteral("the model is not a TensorFlow Lite file"));
        m_model = buffer;
    }

    void createInterpreter() override
    {
        if (m_model.isEmpty())
            throw AppError(QStringLiteral("no model was created"));
        // The run and destroy functions are stored before the network exists, so the destructor
        // has its function as soon as m_network is set, even if the trial run below throws.
        auto create = reinterpret_cast<KelmoEmbedderCreateFunction>(visionSymbol("kelmo_vision_embedder_create"));
        m_run = reinterpret_cast<KelmoEmbedderRunFunction>(visionSymbol("kelmo_vision_embedder_run"));
        m_destroy = reinterpret_cast<KelmoEmbedderDestroyFunction>(visionSymbol("kelmo_vision_embedder_destroy"));
        std::array<char, 512> error{};
        m_network = create(reinterpret_cast<const unsigned char*>(m_model.constData()), size_t(m_model.size()), error.data(),
                           int(error.size()));
        if (!m_network)
            throw AppError(QString::fromUtf8(error.data()));
        // The interpreter keeps what it needs; the model buffer goes.
        m_model = QByteArray();
        // The network's first run lays out its buffers and takes many times as long as the
        // runs after it; it is made here, with the set-up, so each embedding takes the usual time.
        std::vector<float> blank(kInputSize, 0.0f);
        // The result of this trial run is dropped and m_output stays empty, so copyOutput still
        // throws until invoke has succeeded.
        std::vector<float> out(kEmbeddingSize);
        if (m_run(m_network, blank.data(), blank.size(), out.data(), out.size(), error.data(), int(error.size())) != 0)
            throw AppError(QString::fromUtf8(error.data()));
    }

    void copyInput(const std::vector<float>& input) override
    {
        // The size must match exactly: 112 x 112 x 3 = 37632 floats.
        if (int(input.size()) != kInputSize)
            throw AppError(QStringLiteral("the input holds %1 values, not %2").arg(input.size()).arg(kInputSize));
        m_input = input;
    }

    void invoke() override
    {
        if (!m_network)
            throw AppError(QStringLiteral("the interpreter was not created"));
        if (m_input.empty())
            throw AppError(QStringLiteral("no input was copied in"));
        // The run writes into a local vector that is moved to m_output only on success, so a
        // failed run never leaves a partly written embedding there.
        std::vector<float> output(kEmbeddingSize);
        std::array<char, 512> error{};
        if (m_run(m_network, m_input.data(), m_input.size(), output.data(), output.size(), error.data(), int(error.size())) != 0)
            throw AppError(QString::fromUtf8(error.data()));
        m_output = std::move(output);
    }

    std::vector<float> copyOutput() const override
    {
        if (m_output.empty())
            throw AppError(QStringLiteral("the interpreter was not invoked"));
        return m_output;
    }

private:
    QByteArray m_model;
    void* m_network = nullptr;
    KelmoEmbedderRunFunction m_run = nullptr;
    KelmoEmbedderDestroyFunction m_destroy = nullptr;
    std::vector<float> m_input;
    std::vector<float> m_output;
};

} // namespace

std::unique_ptr<FaceEmbedder> FaceEmbedder::create()
{
    if (embedderFactoryForTesting())
        return embedderFactoryForTesting()();
    return std::make_unique<DnnFaceEmbedder>();
}

void FaceEmbedder::setFactoryForTesting(std::function<std::unique_ptr<FaceEmbedder>()> factory)
{
    embedderFactoryForTesting() = std::move(factory);
}
