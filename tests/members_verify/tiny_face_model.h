#pragma once
// A tiny face model written at test time (a few KB) with the contract of the real one: one
// 1 x 112 x 112 x 3 float input and one 1 x 192 float output. Its graph uses every operator
// the embedder runs, in the real model's patterns:
//   a 3x3 convolution, stride 2, SAME padding, each output channel the box sum of its own
//   input channel plus a bias;
//   a 1x1 convolution, stride 56, VALID, to 192 channels (it reads the first pixel only);
//   the PReLU of the real model as RELU, ABS, SUB, MUL by a constant and ADD;
//   a 1x1 depthwise convolution and a RESHAPE to 1 x 192.
// expected() computes the output by hand from the same numbers.
#include "tflite_minimal_generated.h"

#include <QByteArray>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tiny_face_model {

inline float bias1(int c) { return std::array<float, 3>{0.5f, 0.0f, -0.5f}[size_t(c)]; }
inline float weight2(int k, int c) { return float((k % 7) - 3) * 0.25f * float(c + 1); }
inline float bias2(int k) { return float(k) * 0.01f - 0.5f; }
inline float slope() { return 0.25f; }     // the MUL constant: negative values are halved
inline float depthwise(int k) { return 1.0f + float(k % 3); }
inline float bias3(int k) { return k % 2 ? 0.125f : 0.0f; }

inline QByteArray build()
{
    using namespace tflite_minimal;
    ModelT model;
    model.version = 3;
    for (int code : {3, 19, 101, 41, 18, 0, 4, 22}) {
        auto oc = std::make_unique<OperatorCodeT>();
        oc->builtin_code = code;
        oc->deprecated_builtin_code = int8_t(code < 127 ? code : 127);
        model.operator_codes.push_back(std::move(oc));
    }
    model.buffers.push_back(std::make_unique<BufferT>()); // buffer 0: empty, by convention
    auto sg = std::make_unique<SubGraphT>();
    auto addTensor = [&](std::vector<int> shape, std::vector<float> data = {}, TensorType type = TensorType_FLOAT32,
                         std::vector<uint8_t> raw = {}) {
        auto t = std::make_unique<TensorT>();
        t->shape = std::move(shape);
        t->type = type;
        t->buffer = 0;
        if (!data.empty() || !raw.empty()) {
            auto b = std::make_unique<BufferT>();
            if (!data.empty()) {
                b->data.resize(data.size() * sizeof(float));
                std::memcpy(b->data.data(), data.data(), b->data.size());
            } else {
                b->data = std::move(raw);
            }
            t->buffer = uint32_t(model.buffers.size());
            model.buffers.push_back(std::move(b));
        }
        sg->tensors.push_back(std::move(t));
        return int(sg->tensors.size() - 1);
    };
    auto addOp = [&](int opcode, std::vector<int> in, std::vector<int> out, BuiltinOptionsUnion options = {}) {
        auto op = std::make_unique<OperatorT>();
        op->opcode_index = uint32_t(opcode);
        op->inputs = std::move(in);
        op->outputs = std::move(out);
        op->builtin_options = std::move(options);
        sg->operators.push_back(std::move(op));
    };

    const int input = addTensor({1, 112, 112, 3});
    std::vector<float> w1(3 * 3 * 3 * 3, 0.0f); // [O, H, W, I]
    for (int o = 0; o < 3; ++o)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                w1[size_t(((o * 3 + y) * 3 + x) * 3 + o)] = 1.0f;
    const int t1w = addTensor({3, 3, 3, 3}, w1);
    const int t1b = addTensor({3}, {bias1(0), bias1(1), bias1(2)});
    const int t1 = addTensor({1, 56, 56, 3});
    {
        Conv2DOptionsT o;
        o.padding = Padding_SAME;
        o.stride_w = 2;
        o.stride_h = 2;
        BuiltinOptionsUnion u;
        u.Set(o);
        addOp(0, {input, t1w, t1b}, {t1}, u);
    }
    std::vector<float> w2(192 * 3), b2(192);
    for (int k = 0; k < 192; ++k) {
        for (int c = 0; c < 3; ++c)
            w2[size_t(k * 3 + c)] = weight2(k, c);
        b2[size_t(k)] = bias2(k);
    }
    const int t2w = addTensor({192, 1, 1, 3}, w2);
    const int t2b = addTensor({192}, b2);
    const int t2 = addTensor({1, 1, 1, 192});
    {
        Conv2DOptionsT o;
        o.padding = Padding_VALID;
        o.stride_w = 56;
        o.stride_h = 56;
        BuiltinOptionsUnion u;
        u.Set(o);
        addOp(0, {t1, t2w, t2b}, {t2}, u);
    }
    const int relu = addTensor({1, 1, 1, 192});
    addOp(1, {t2}, {relu});
    const int abs = addTensor({1, 1, 1, 192});
    addOp(2, {t2}, {abs});
    const int diff = addTensor({1, 1, 1, 192});
    {
        BuiltinOptionsUnion u;
        u.Set(SubOptionsT());
        addOp(3, {t2, abs}, {diff}, u);
    }
    const int alpha = addTensor({192}, std::vector<float>(192, slope()));
    const int scaled = addTensor({1, 1, 1, 192});
    {
        BuiltinOptionsUnion u;
        u.Set(MulOptionsT());
        addOp(4, {alpha, diff}, {scaled}, u);
    }
    const int prelu = addTensor({1, 1, 1, 192});
    {
        BuiltinOptionsUnion u;
        u.Set(AddOptionsT());
        addOp(5, {relu, scaled}, {prelu}, u);
    }
    std::vector<float> w3(192), b3(192);
    for (int k = 0; k < 192; ++k) {
        w3[size_t(k)] = depthwise(k);
        b3[size_t(k)] = bias3(k);
    }
    const int t3w = addTensor({1, 1, 1, 192}, w3);
    const int t3b = addTensor({192}, b3);
    const int t3 = addTensor({1, 1, 1, 192});
    {
        DepthwiseConv2DOptionsT o;
        o.padding = Padding_VALID;
        o.stride_w = 1;
        o.stride_h = 1;
        o.depth_multiplier = 1;
        BuiltinOptionsUnion u;
        u.Set(o);
        addOp(6, {prelu, t3w, t3b}, {t3}, u);
    }
    std::vector<uint8_t> shapeBytes(8);
    const int32_t newShape[2] = {1, 192};
    std::memcpy(shapeBytes.data(), newShape, 8);
    const int shapeTensor = addTensor({2}, {}, TensorType_INT32, shapeBytes);
    const int output = addTensor({1, 192});
    {
        ReshapeOptionsT o;
        o.new_shape = {1, 192};
        BuiltinOptionsUnion u;
        u.Set(o);
        addOp(7, {t3, shapeTensor}, {output}, u);
    }
    sg->inputs = {input};
    sg->outputs = {output};
    model.subgraphs.push_back(std::move(sg));

    flatbuffers::FlatBufferBuilder builder;
    FinishModelBuffer(builder, Model::Pack(builder, &model));
    return QByteArray(reinterpret_cast<const char*>(builder.GetBufferPointer()), int(builder.GetSize()));
}

// The output for an input of 112 x 112 x 3 values (red, green, blue per pixel, rows top to bottom).
inline std::vector<float> expected(const std::vector<float>& input)
{
    // First convolution at output pixel (0, 0): SAME padding with stride 2 on 112 pads one
    // row and column at the end only, so the window covers input rows and columns 0 to 2.
    std::array<float, 3> first{};
    for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                sum += input[size_t((y * 112 + x) * 3 + c)];
        first[size_t(c)] = sum + bias1(c);
    }
    std::vector<float> out(192);
    for (int k = 0; k < 192; ++k) {
        float z = bias2(k);
        for (int c = 0; c < 3; ++c)
            z += weight2(k, c) * first[size_t(c)];
        const float p = z > 0 ? z : 0.5f * z;
        out[size_t(k)] = p * depthwise(k) + bias3(k);
    }
    return out;
}

} // namespace tiny_face_model
