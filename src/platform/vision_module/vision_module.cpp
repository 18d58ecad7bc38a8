// The vision module: OpenCV behind a C interface (vision_module_api.h), loaded by the program
// on first use. It finds faces with a Haar cascade, and runs the face-embedding model: the
// TensorFlow Lite flatbuffer is read through a schema of our own (tflite_minimal.fbs) and its
// graph rebuilt, layer by layer, as an OpenCV dnn network.
#include "vision_module_api.h"

#include "tflite_minimal_generated.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Cuts the text to fit and ends it with a zero byte: with a size of 8, a longer text keeps its
// first 7 bytes. Without a buffer the reason is dropped, and the caller has only the return value.
void writeError(char* error, int size, const std::string& text)
{
    if (!error || size <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// TensorFlow Lite's operator codes used by the embedder.
enum Builtin : int {
    kAdd = 0,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kMul = 18,
    kRelu = 19,
    kRelu6 = 21,
    kReshape = 22,
    kSub = 41,
    kAbs = 101,
};

// Turns a verified flatbuffer into an OpenCV network. build() walks the operators once, and
// m_producer remembers which layer holds each tensor so that later operators can be connected to
// it. The getters for sizes and output layer have their values only after build() has run.
class ModelGraph {
public:
    ModelGraph(const unsigned char* data, size_t size)
    {
        // The generated accessors follow offsets in the data without checking them, so the
        // verifier has to pass before GetModel() and anything read through it.
        flatbuffers::Verifier verifier(data, size);
        if (!tflite_minimal::VerifyModelBuffer(verifier))
            throw std::runtime_error("the model is not a valid TensorFlow Lite file");
        m_model = tflite_minimal::GetModel(data);
        if (!m_model->subgraphs() || m_model->subgraphs()->size() != 1)
            throw std::runtime_error("the model must have exactly one graph");
        m_graph = m_model->subgraphs()->Get(0);
        if (!m_graph->tensors() || !m_graph->operators() || !m_graph->inputs() || !m_graph->outputs()
            || m_graph->inputs()->size() != 1 || m_graph->outputs()->size() != 1)
            throw std::runtime_error("the model must have one input and one output");
    }

    // Relies on the operators standing in execution order: each one registers its output in
    // m_producer, and an operator that reads a tensor not yet registered makes connectInput()
    // throw. An operator outside the switch throws too, so an unsupported model fails here and not
    // when it is run.
    cv::dnn::Net build()
    {
        cv::dnn::Net net;
        const int input = m_graph->inputs()->Get(0);
        const std::vector<int> inputShape = shape(input);
        if (inputShape.size() != 4 || inputShape[3] != 3)
            throw std::runtime_error("the model's input is not N x H x W x 3");
        m_inputHeight = inputShape[1];
        m_inputWidth = inputShape[2];
        net.setInputsNames({"input"});
        // Layer 0 is OpenCV's own input layer, so the graph's input tensor counts as already
        // produced, by output 0 of that layer.
        m_producer[input] = {0, 0};

        const auto* operators = m_graph->operators();
        int index = 0;
        for (const tflite_minimal::Operator* op : *operators) {
            // Layer names must be unique within a network, so they come from the operator's
            // position: op0, op1 and so on. Helper layers add a suffix to the same name.
            const std::string name = "op" + std::to_string(index++);
            const int code = builtinCode(op);
            const auto* inputs = op->inputs();
            const auto* outputs = op->outputs();
            if (!inputs || !outputs || outputs->size() != 1)
                throw std::runtime_error("an operator without inputs or with several outputs");
            const int out = outputs->Get(0);
            switch (code) {
            case kConv2d:
            case kDepthwiseConv2d:
                addConvolution(net, name, op, code == kDepthwiseConv2d);
                break;
            case kRelu:
            case kRelu6:
            case kAbs: {
                cv::dnn::LayerParams p;
                if (code == kRelu6) {
                    p.set("min_value", 0.0f);
                    p.set("max_value", 6.0f);
                }
                const char* type = code == kAbs ? "AbsVal" : (code == kRelu ? "ReLU" : "ReLU6");
                const int id = net.addLayer(name, type, p);
                connectInput(net, inputs->Get(0), id, 0);
                m_producer[out] = {id, 0};
                break;
            }
            case kAdd:
            case kSub:
            case kMul:
                addElementwise(net, name, op, code);
                break;
            case kReshape:
                addReshape(net, name, op);
                break;
            default:
                throw std::runtime_error("the model uses an operator this embedder does not run (code " + std::to_string(code) + ")");
            }
        }
        const int output = m_graph->outputs()->Get(0);
        const auto found = m_producer.find(output);
        if (found == m_producer.end())
            throw std::runtime_error("the model's output is not produced by any operator");
        // Looked up through the producer map and not taken from the last operator, because a fused
        // activation may have replaced the producer: the name is then one like "op7_act".
        m_outputLayer = net.getLayer(found->second.first)->name;
        const std::vector<int> outShape = shape(output);
        // The batch dimension is left out: an output of shape [1, 192] gives 192, the number of
        // floats for one picture.
        m_outputSize = 1;
        for (size_t i = 1; i < outShape.size(); ++i)
            m_outputSize *= outShape[i];
        return net;
    }

    int inputHeight() const { return m_inputHeight; }
    int inputWidth() const { return m_inputWidth; }
    int outputSize() const { return m_outputSize; }
    const std::string& outputLayer() const { return m_outputLayer; }

private:
    // An operator holds only an index into the model's table of codes, so the index is checked
    // against that table first. The larger of the two fields is the one that was filled in: 3 and
    // 0 give 3.
    int builtinCode(const tflite_minimal::Operator* op) const
    {
        const auto* codes = m_model->operator_codes();
        if (!codes || op->opcode_index() >= codes->size())
            throw std::runtime_error("an operator names an unknown operator code");
        const auto* c = codes->Get(op->opcode_index());
        // Newer files write the code in `builtin_code`, older ones in the deprecated byte.
        return std::max<int>(c->builtin_code(), c->deprecated_builtin_code());
    }

    // The single bounds check for tensor numbers: shape() and constant() both go through it. It
    // also refuses negative numbers, so a caller with an optional input must test for one before
    // asking.
    const tflite_minimal::Tensor* tensor(int index) const
    {
        if (index < 0 || size_t(index) >= m_graph->tensors()->size())
            throw std::runtime_error("an operator names an unknown tensor");
        return m_graph->tensors()->Get(index);
    }

    // Sizes are in the file's order, with channels last. A tensor without a shape gives an empty
    // list, which callers tell apart by its length.
    std::vector<int> shape(int index) const
    {
        std::vector<int> out;
        if (const auto* s = tensor(index)->shape())
            out.assign(s->begin(), s->end());
        return out;
    }

    // The constant floats of a tensor, or an empty list when it has none.
    std::vector<float> constant(int index) const
    {
        // An empty result is also a signal: addElementwise() takes it to mean that the tensor is
        // computed by the graph and not stored in the file. The type is checked only once data is
        // found, so a computed tensor of another type does not throw here.
        const auto* t = tensor(index);
        const auto* buffers = m_model->buffers();
        if (!buffers || t->buffer() >= buffers->size())
            return {};
        const auto* data = buffers->Get(t->buffer())->data();
        if (!data || data->size() == 0)
            return {};
        if (t->type() != tflite_minimal::TensorType_FLOAT32)
            throw std::runtime_error("the model holds constants that are not 32-bit floats");
        std::vector<float> values(data->size() / sizeof(float));
        // Copied as bytes, since the file stores the buffer as a plain byte vector and its address
        // need not be aligned for floats.
        std::memcpy(values.data(), data->data(), values.size() * sizeof(float));
        // Starting from 1 makes a scalar, which has no dimensions, expect one value. A shape of
        // [1, 1, 1, 64] expects 64 values, thus 256 bytes of data; a negative dimension counts as
        // 0 and so matches no stored constant.
        size_t expected = 1;
        for (int d : shape(index))
            expected *= size_t(std::max(d, 0));
        if (values.size() != expected)
            throw std::runtime_error("a constant's size does not match its shape");
        return values;
    }

    // Translates a tensor number of the file into the layer and output that hold it, and joins
    // that to the given input slot. The reading layer must already have been added, as its id is
    // needed.
    void connectInput(cv::dnn::Net& net, int tensorIndex, int layer, int slot)
    {
        const auto found = m_producer.find(tensorIndex);
        if (found == m_producer.end())
            throw std::runtime_error("an operator reads a tensor that nothing produced");
        net.connect(found->second.first, found->second.second, layer, slot);
    }

    // TensorFlow Lite can fold an activation into another operator; here it becomes a layer of its
    // own behind that operator. Call it after m_producer[out] has been set, since that entry is
    // what the new layer is connected to.
    void addActivation(cv::dnn::Net& net, const std::string& name, int activation, int out)
    {
        if (activation == tflite_minimal::ActivationFunctionType_NONE)
            return;
        cv::dnn::LayerParams p;
        const char* type = nullptr;
        if (activation == tflite_minimal::ActivationFunctionType_RELU) {
            type = "ReLU";
        } else if (activation == tflite_minimal::ActivationFunctionType_RELU6) {
            type = "ReLU6";
            p.set("min_value", 0.0f);
            p.set("max_value", 6.0f);
        } else {
            throw std::runtime_error("the model uses a fused activation this embedder does not run");
        }
        const int id = net.addLayer(name + "_act", type, p);
        net.connect(m_producer[out].first, m_producer[out].second, id, 0);
        // From here on, readers of the tensor get the activated values. Without this change they
        // would be joined to the layer before the activation.
        m_producer[out] = {id, 0};
    }

    // Reorders the weights from TensorFlow Lite's layout to OpenCV's, adds a bias, copies the
    // stride, dilation and padding, and registers the result before the fused activation is put
    // behind it. The weights must be constants in the file; computed ones are refused.
    void addConvolution(cv::dnn::Net& net, const std::string& name, const tflite_minimal::Operator* op, bool depthwise)
    {
        const auto* inputs = op->inputs();
        if (inputs->size() < 2)
            throw std::runtime_error("a convolution without weights");
        const int in = inputs->Get(0);
        const int weightsIndex = inputs->Get(1);
        const std::vector<int> w = shape(weightsIndex);
        const std::vector<float> weights = constant(weightsIndex);
        const std::vector<int> inShape = shape(in);
        if (w.size() != 4 || weights.empty() || inShape.size() != 4)
            throw std::runtime_error("a convolution with weights of an unexpected shape");
        const int kh = w[1], kw = w[2];
        const int inChannels = inShape[3];
        int outChannels = 0;
        int group = 1;
        cv::Mat blob;
        if (depthwise) {
            // [1, H, W, C * multiplier] -> [C * multiplier, 1, H, W]
            outChannels = w[3];
            // One group per input channel, so each filter sees a single channel. With 32 input
            // channels and a multiplier of 2 there are 64 filters, two to a group.
            group = inChannels;
            const int sizes[] = {outChannels, 1, kh, kw};
            blob = cv::Mat(4, sizes, CV_32F);
            auto* dst = blob.ptr<float>();
            // In the source the output channel varies fastest, in the target slowest. For a 3 x 3
            // kernel with 2 outputs, the value at o = 1, y = 2, x = 0 moves from index (2 * 3 + 0)
            // * 2 + 1 = 13 to (1 * 3 + 2) * 3 + 0 = 15.
            for (int o = 0; o < outChannels; ++o)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        dst[(o * kh + y) * kw + x] = weights[size_t((y * kw + x) * outChannels + o)];
        } else {
            // [O, H, W, I] -> [O, I, H, W]
            outChannels = w[0];
            const int wi = w[3];
            // A convolution is built with one group, so each filter has to cover all the input
            // channels.
            if (wi != inChannels)
                throw std::runtime_error("a convolution whose weights do not match its input");
            const int sizes[] = {outChannels, wi, kh, kw};
            blob = cv::Mat(4, sizes, CV_32F);
            auto* dst = blob.ptr<float>();
            // The input channel moves from the innermost place to the second. With a 3 x 3 kernel
            // and 3 input channels, the value at o = 1, y = 0, x = 1, i = 2 goes from index ((1 *
            // 3 + 0) * 3 + 1) * 3 + 2 = 32 to ((1 * 3 + 2) * 3 + 0) * 3 + 1 = 46.
            for (int o = 0; o < outChannels; ++o)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        for (int i = 0; i < wi; ++i)
                            dst[((o * wi + i) * kh + y) * kw + x] = weights[size_t(((o * kh + y) * kw + x) * wi + i)];
        }

        cv::dnn::LayerParams p;
        p.name = name;
        p.type = "Convolution";
        p.blobs.push_back(blob);
        // Starts as zeros so that the layer can be given a bias in every case: a convolution
        // without one adds 0 to each output.
        std::vector<float> bias(size_t(outChannels), 0.0f);
        // The bias is optional, and may be absent either by a shorter input list or by a negative
        // tensor number.
        if (inputs->size() >= 3 && inputs->Get(2) >= 0) {
            const std::vector<float> b = constant(inputs->Get(2));
            if (b.size() != bias.size())
                throw std::runtime_error("a convolution whose bias does not match its outputs");
            bias = b;
        }
        // The matrix only wraps the local vector's memory, so it is cloned; the network keeps its
        // blobs long after this method has returned.
        p.blobs.push_back(cv::Mat(1, outChannels, CV_32F, bias.data()).clone());
        p.set("bias_term", true);
        p.set("num_output", outChannels);
        p.set("group", group);
        p.set("kernel_h", kh);
        p.set("kernel_w", kw);

        // These values stand when the operator carries no options table of the expected kind: step
        // 1, no dilation and SAME padding.
        int strideH = 1, strideW = 1, dilationH = 1, dilationW = 1, activation = 0;
        tflite_minimal::Padding padding = tflite_minimal::Padding_SAME;
        if (depthwise) {
            if (const auto* o = op->builtin_options_as_DepthwiseConv2DOptions()) {
                strideH = o->stride_h();
                strideW = o->stride_w();
                dilationH = o->dilation_h_factor();
                dilationW = o->dilation_w_factor();
                activation = o->fused_activation_function();
                padding = o->padding();
            }
        } else if (const auto* o = op->builtin_options_as_Conv2DOptions()) {
            strideH = o->stride_h();
            strideW = o->stride_w();
            dilationH = o->dilation_h_factor();
            dilationW = o->dilation_w_factor();
            activation = o->fused_activation_function();
            padding = o->padding();
        }
        // A stride or dilation of 0 in the file is raised to 1, the smallest step with a meaning.
        p.set("stride_h", std::max(strideH, 1));
        p.set("stride_w", std::max(strideW, 1));
        p.set("dilation_h", std::max(dilationH, 1));
        p.set("dilation_w", std::max(dilationW, 1));
        // TensorFlow's SAME padding puts the odd row or column at the end, as OpenCV's does.
        p.set("pad_mode", padding == tflite_minimal::Padding_SAME ? "SAME" : "VALID");
        const int id = net.addLayer(name, "Convolution", p);
        connectInput(net, in, id, 0);
        const int out = op->outputs()->Get(0);
        m_producer[out] = {id, 0};
        addActivation(net, name, activation, out);
    }

    // Chooses the layer by where the operands come from. Two computed tensors become an Eltwise
    // layer, a tensor with a constant becomes a Scale layer, and two constants are refused. The
    // fused activation is read first but added last, once the output has a producer.
    void addElementwise(cv::dnn::Net& net, const std::string& name, const tflite_minimal::Operator* op, int code)
    {
        const auto* inputs = op->inputs();
        if (inputs->size() != 2)
            throw std::runtime_error("an element-wise operator without two inputs");
        const int a = inputs->Get(0), b = inputs->Get(1);
        const std::vector<float> ca = constant(a), cb = constant(b);
        const int out = op->outputs()->Get(0);
        int activation = 0;
        if (code == kAdd) {
            if (const auto* o = op->builtin_options_as_AddOptions())
                activation = o->fused_activation_function();
        } else if (code == kSub) {
            if (const auto* o = op->builtin_options_as_SubOptions())
                activation = o->fused_activation_function();
        } else if (const auto* o = op->builtin_options_as_MulOptions()) {
            activation = o->fused_activation_function();
        }

        if (ca.empty() && cb.empty()) {
            cv::dnn::LayerParams p;
            // Subtraction is done as a weighted sum: with coefficients 1 and -1, inputs 5 and 3
            // give 1 * 5 + -1 * 3 = 2. This makes the slots matter: the first operand has to go to
            // slot 0.
            p.set("operation", code == kMul ? "prod" : "sum");
            if (code == kSub) {
                const float coeffs[] = {1.0f, -1.0f};
                p.set("coeff", cv::dnn::DictValue::arrayReal(coeffs, 2));
            }
            const int id = net.addLayer(name, "Eltwise", p);
            connectInput(net, a, id, 0);
            connectInput(net, b, id, 1);
            m_producer[out] = {id, 0};
        } else if (ca.empty() != cb.empty()) {
            // A tensor and a constant of one value per channel (or one value in all).
            const int tensorIndex = ca.empty() ? a : b;
            // A copy that can be changed, as a single value is spread over the channels below.
            std::vector<float> values = ca.empty() ? cb : ca;
            const std::vector<int> s = shape(tensorIndex);
            // The shape is the file's, so the channels are the last dimension, although the
            // running network holds them in dimension 1.
            const int channels = s.empty() ? 1 : s.back();
            // The Scale layer is given one value per channel, so a lone 0.5 for 64 channels
            // becomes 64 times 0.5.
            if (values.size() == 1)
                values.assign(size_t(channels), values.front());
            if (int(values.size()) != channels)
                throw std::runtime_error("an element-wise constant that is not one value per channel");
            cv::dnn::LayerParams p;
            // Which operand is the constant matters only for subtraction; sums and products give
            // the same either way.
            const bool constantFirst = !ca.empty();
            if (code == kMul) {
                p.blobs.push_back(cv::Mat(1, channels, CV_32F, values.data()).clone());
                p.set("bias_term", false);
                // Axis 1 is the channel axis in OpenCV's channels-first layout, so each value is
                // applied to a whole plane of its channel.
                p.set("axis", 1);
            } else {
                // x + c, x - c or c - x as scale * x + shift.
                std::vector<float> scale(size_t(channels), code == kSub && constantFirst ? -1.0f : 1.0f);
                std::vector<float> shift = values;
                // For x - 2 the scale is 1 and the shift -2, so x = 5 gives 3. For 2 - x the scale
                // is -1 and the shift stays 2, so x = 5 gives -3.
                if (code == kSub && !constantFirst)
                    for (float& v : shift)
                        v = -v;
                p.blobs.push_back(cv::Mat(1, channels, CV_32F, scale.data()).clone());
                p.blobs.push_back(cv::Mat(1, channels, CV_32F, shift.data()).clone());
                p.set("bias_term", true);
                p.set("axis", 1);
            }
            const int id = net.addLayer(name, "Scale", p);
            connectInput(net, tensorIndex, id, 0);
            m_producer[out] = {id, 0};
        } else {
            throw std::runtime_error("an element-wise operator on two constants");
        }
        addActivation(net, name, activation, out);
    }

    // Adds two layers for one operator, a Permute and then a Flatten. Dropping the first would
    // keep the number of values but mix up their order, and any weights applied afterwards would
    // meet the wrong values.
    void addReshape(cv::dnn::Net& net, const std::string& name, const tflite_minimal::Operator* op)
    {
        // The reshape flattens to [N, values]: the values in TensorFlow Lite's order (height,
        // width, channels), so the channels-first layout of OpenCV is turned back first.
        const int in = op->inputs()->Get(0);
        const int out = op->outputs()->Get(0);
        if (shape(out).size() != 2)
            throw std::runtime_error("a reshape that does not flatten to two dimensions");
        cv::dnn::LayerParams permute;
        // Each entry names the old axis that goes to that place: [1, 64, 7, 7] becomes [1, 7, 7,
        // 64], which the Flatten layer turns into [1, 3136].
        const int order[] = {0, 2, 3, 1};
        permute.set("order", cv::dnn::DictValue::arrayInt(order, 4));
        const int permuteId = net.addLayer(name + "_nhwc", "Permute", permute);
        connectInput(net, in, permuteId, 0);
        cv::dnn::LayerParams flatten;
        flatten.set("axis", 1);
        const int id = net.addLayer(name, "Flatten", flatten);
        // Connected by layer id directly, because the reordered values have no tensor number in
        // the file and so no entry in m_producer.
        net.connect(permuteId, 0, id, 0);
        m_producer[out] = {id, 0};
    }

    // Both pointers lead into the caller's bytes, which must stay in place while this object is
    // used. The built network does not need them, as weights, biases and constants are copied into
    // it.
    const tflite_minimal::Model* m_model = nullptr;
    const tflite_minimal::SubGraph* m_graph = nullptr;
    std::map<int, std::pair<int, int>> m_producer; // tensor -> (layer id, output slot)
    std::string m_outputLayer;
    int m_inputHeight = 0;
    int m_inputWidth = 0;
    int m_outputSize = 0;
};

// What remains of a model once ModelGraph is gone: the network, the layer to read, and the sizes
// that each run is checked against. Callers hold it as an opaque pointer.
struct Embedder {
    cv::dnn::Net net;
    std::string outputLayer;
    int height = 0;
    int width = 0;
    int outputSize = 0;
};

} // namespace

extern "C" {

// Exceptions derived from std::exception, OpenCV's own among them, end here as -1 and a text, so
// they do not cross the C interface. On that path the count is left unwritten.
__attribute__((visibility("default"))) int kelmo_vision_detect_faces(const char* imagePath, const char* cascadePath,
                                                                     double minWidthFraction, int* boxes, int maxFaces,
                                                                     int* count, char* error, int errorSize)
{
    try {
        // IMREAD_COLOR applies the EXIF orientation.
        const cv::Mat image = cv::imread(imagePath, cv::IMREAD_COLOR);
        if (image.empty())
            throw std::runtime_error(std::string("the picture cannot be read: ") + imagePath);
        // Loading a cascade means parsing its file, so each one is loaded once per path and kept
        // for later calls. A file changed afterwards under the same path is not read again.
        static std::map<std::string, std::shared_ptr<cv::CascadeClassifier>> cascades;
        std::shared_ptr<cv::CascadeClassifier>& cascade = cascades[cascadePath];
        if (!cascade) {
            // Stored in the map only after a successful load. A failure leaves an empty entry, so
            // the next call tries the file again.
            auto loaded = std::make_shared<cv::CascadeClassifier>();
            if (!loaded->load(cascadePath))
                throw std::runtime_error(std::string("the face cascade cannot be loaded: ") + cascadePath);
            cascade = loaded;
        }
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        // Spreads the grey levels over the full range, which helps the cascade with dark or flat
        // pictures, as it works on differences in brightness.
        cv::equalizeHist(gray, gray);
        // A fraction of 0.1 in a picture 1000 pixels wide gives 100. The lower bound of 1 keeps
        // the size valid for a tiny picture or a fraction of 0.
        const int minSide = std::max(1, int(image.cols * minWidthFraction));
        std::vector<cv::Rect> faces;
        // The search window grows by 10 percent per step, and a face needs at least 5 neighbouring
        // hits, which drops most chance matches.
        cascade->detectMultiScale(gray, faces, 1.1, 5, 0, cv::Size(minSide, minSide));
        int n = 0;
        for (const cv::Rect& face : faces) {
            // The detector merges overlapping hits into one rectangle, so the width limit is
            // applied once more to the result.
            if (face.width < minSide)
                continue;
            // Counting goes on when the boxes are full: with 5 faces and room for 3, 12 integers
            // are written and the count is 5. A caller must therefore read no more than the
            // smaller of the count and its own limit.
            if (n < maxFaces) {
                boxes[n * 4] = face.x;
                boxes[n * 4 + 1] = face.y;
                boxes[n * 4 + 2] = face.width;
                boxes[n * 4 + 3] = face.height;
            }
            ++n;
        }
        *count = n;
        return 0;
    } catch (const std::exception& e) {
        writeError(error, errorSize, e.what());
        return -1;
    }
}

// The model's bytes are needed only during this call. The returned handle belongs to the caller,
// who gives it back to kelmo_vision_embedder_destroy().
__attribute__((visibility("default"))) void* kelmo_vision_embedder_create(const unsigned char* model, size_t size, char* error,
                                                                          int errorSize)
{
    try {
        ModelGraph graph(model, size);
        // Held by a unique_ptr until the end, so that a model refused by build() does not leak the
        // object; release() then passes it to the caller.
        auto embedder = std::make_unique<Embedder>();
        embedder->net = graph.build();
        embedder->outputLayer = graph.outputLayer();
        embedder->height = graph.inputHeight();
        embedder->width = graph.inputWidth();
        embedder->outputSize = graph.outputSize();
        // Backend and target are set before the first run, as the network prepares its layers for
        // them on the first forward pass.
        embedder->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        embedder->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return embedder.release();
    } catch (const std::exception& e) {
        writeError(error, errorSize, e.what());
        return nullptr;
    }
}

// Checks both counts before touching the buffers, since the copies below depend on them. The
// handle must be one from kelmo_vision_embedder_create() that has not been destroyed; it is not
// tested for null.
__attribute__((visibility("default"))) int kelmo_vision_embedder_run(void* handle, const float* input, size_t inputCount,
                                                                     float* output, size_t outputCount, char* error,
                                                                     int errorSize)
{
    try {
        auto* embedder = static_cast<Embedder*>(handle);
        // A model taking 112 x 112 pixels expects 112 * 112 * 3 = 37632 floats, for one picture
        // whatever the batch size in the file.
        const size_t expected = size_t(embedder->height) * size_t(embedder->width) * 3;
        if (inputCount != expected)
            throw std::runtime_error("the input holds " + std::to_string(inputCount) + " values, the model takes "
                                     + std::to_string(expected));
        if (outputCount != size_t(embedder->outputSize))
            throw std::runtime_error("the model gives " + std::to_string(embedder->outputSize) + " values, not "
                                     + std::to_string(outputCount));
        // Row 0 of the model's batch: height x width x 3 -> 1 x 3 x height x width.
        const int sizes[] = {1, 3, embedder->height, embedder->width};
        cv::Mat blob(4, sizes, CV_32F);
        const size_t plane = size_t(embedder->height) * size_t(embedder->width);
        auto* dst = blob.ptr<float>();
        // Splits interleaved pixels into one plane per channel. For a height of 2 and a width of 4
        // a plane has 8 values, so pixel 5, channel 2 goes from index 5 * 3 + 2 = 17 to 2 * 8 + 5
        // = 21.
        for (size_t p = 0; p < plane; ++p)
            for (size_t c = 0; c < 3; ++c)
                dst[c * plane + p] = input[p * 3 + c];
        // The name has to match the one that build() gave to the network's input.
        embedder->net.setInput(blob, "input");
        const cv::Mat out = embedder->net.forward(embedder->outputLayer);
        // The expected size came from the file's shape, while this is what the network really
        // produced; they must agree before the copy, which would otherwise read past the end of
        // the result.
        if (out.total() != outputCount)
            throw std::runtime_error("the network gave " + std::to_string(out.total()) + " values");
        // One memcpy needs the values in a single block, so a result with gaps between its rows is
        // first copied into a compact one.
        const cv::Mat continuous = out.isContinuous() ? out : out.clone();
        std::memcpy(output, continuous.ptr<float>(), outputCount * sizeof(float));
        return 0;
    } catch (const std::exception& e) {
        writeError(error, errorSize, e.what());
        return -1;
    }
}

// The cast back gives delete the real type, so that the network is freed with the object. A null
// handle does nothing; a handle must not be used or destroyed again afterwards.
__attribute__((visibility("default"))) void kelmo_vision_embedder_destroy(void* handle)
{
    delete static_cast<Embedder*>(handle);
}

} // extern "C"
