#pragma once
// What the vision module (built with OpenCV, loaded on first use) offers the program: a C
// interface of plain values, so nothing of OpenCV's reaches the program.
#include <cstddef>

extern "C" {
// Finds frontal faces in the picture at `imagePath` (read upright by its EXIF orientation)
// with the Haar cascade at `cascadePath`, reporting none narrower than `minWidthFraction` of
// the picture's width. Writes up to `maxFaces` boxes (x, y, width, height) to `boxes` and the
// number found to `count`. Returns 0, or -1 with the reason in `error`.
int kelmo_vision_detect_faces(const char* imagePath, const char* cascadePath, double minWidthFraction, int* boxes,
                              int maxFaces, int* count, char* error, int errorSize);

// Builds a network from a TensorFlow Lite flatbuffer; nullptr with the reason in `error`.
void* kelmo_vision_embedder_create(const unsigned char* model, size_t size, char* error, int errorSize);
// Runs it on `input` (its one input tensor's floats) and writes its one output tensor's
// floats to `output`. Returns 0, or -1 with the reason in `error`.
int kelmo_vision_embedder_run(void* embedder, const float* input, size_t inputCount, float* output, size_t outputCount,
                              char* error, int errorSize);
void kelmo_vision_embedder_destroy(void* embedder);
}

using KelmoDetectFacesFunction = int (*)(const char*, const char*, double, int*, int, int*, char*, int);
using KelmoEmbedderCreateFunction = void* (*)(const unsigned char*, size_t, char*, int);
using KelmoEmbedderRunFunction = int (*)(void*, const float*, size_t, float*, size_t, char*, int);
using KelmoEmbedderDestroyFunction = void (*)(void*);
