#!/usr/bin/python3
"""Converts the content network (a TF.js graph model: model JSON + weights
.bin) to an ONNX model that OpenCV's DNN module (4.6) reads.

Only the ops the network uses between its input and the two tensors Kelvo
reads are converted: the per-class heat maps and one backbone tensor, which
also becomes a pooled feature vector. The detection decoding behind the heat
maps (top-k, gather) is left out; Kelvo reads the heat maps directly.

The graph works in NHWC; the converted one works in NCHW throughout, so the
input is transposed once and every other op is rewritten for NCHW. Relu6 is
written as two Relus, since OpenCV 4.6 rejects the opset-11 Clip with tensor
bounds. The output is written atomically and is the same bytes for the same
input.

Usage: tfjs-to-onnx.py MODEL.json OUT.onnx
"""

import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

INPUT = "tower_0/images"
HEATMAPS = "tower_0/keypoints"
FEATURES = "tower_0/extern1/hard_swish/mul_1"

DTYPES = {
    "float32": (np.float32, 4),
    "int32": (np.int32, 4),
    "float16": (np.float16, 2),
    "uint8": (np.uint8, 1),
    "uint16": (np.uint16, 2),
}


def fail(message):
    sys.stderr.write("tfjs-to-onnx: %s\n" % message)
    sys.exit(1)


def read_weights(model_path, manifest):
    folder = os.path.dirname(model_path)
    weights = {}
    for group in manifest:
        data = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        offset = 0
        for w in group["weights"]:
            shape = [int(d) for d in w["shape"]]
            count = int(np.prod(shape)) if shape else 1
            q = w.get("quantization")
            stored = q["dtype"] if q else w["dtype"]
            if stored not in DTYPES:
                fail("unsupported weight type %s of %s" % (stored, w["name"]))
            np_type, size = DTYPES[stored]
            end = offset + count * size
            if end > len(data):
                fail("weights file too short for %s" % w["name"])
            values = np.frombuffer(data[offset:end], dtype=np_type)
            offset = end
            if q and stored in ("uint8", "uint16"):
                values = values.astype(np.float32) * np.float32(q["scale"]) + np.float32(q["min"])
            target = DTYPES[w["dtype"]][0]
            weights[w["name"]] = values.astype(target).reshape(shape)
    return weights


def text(attr, key, default=None):
    if key not in attr:
        return default
    return base64.b64decode(attr[key]["s"]).decode()


def ints(attr, key, default=None):
    if key not in attr:
        return default
    return [int(i) for i in attr[key]["list"].get("i", [])]


class Converter:
    def __init__(self, nodes, weights):
        self.nodes = {n["name"]: n for n in nodes}
        self.weights = weights
        self.onnx_nodes = []
        self.initializers = []
        self.shapes = {}  # NCHW shape of every converted tensor
        self.done = set()
        self.counter = 0

    def fresh(self, base):
        self.counter += 1
        return "%s/_%d" % (base, self.counter)

    def const(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def emit(self, op, inputs, output, **attrs):
        self.onnx_nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        return output

    def value(self, name):
        """The constant behind a graph input, following Identity nodes."""
        name = name.split(":")[0]
        while name not in self.weights:
            node = self.nodes.get(name)
            if node is None or node["op"] != "Identity":
                return None
            name = node["input"][0].split(":")[0]
        return self.weights[name]

    def convert(self, name):
        """Converts the op that makes `name` and everything it needs, depth first
        without recursion, since the graph is deep."""
        stack = [name]
        while stack:
            top = stack[-1]
            if top in self.done:
                stack.pop()
                continue
            node = self.nodes.get(top)
            if node is None:
                fail("unknown tensor %s" % top)
            pending = [
                i.split(":")[0]
                for i in node.get("input", [])
                if i.split(":")[0] not in self.done and self.value(i) is None
            ]
            if pending:
                stack.extend(pending)
                continue
            self.convert_node(node)
            self.done.add(top)
            stack.pop()

    def same_pads(self, size, kernel, stride, dilation):
        effective = (kernel - 1) * dilation + 1
        out = (size + stride - 1) // stride
        total = max((out - 1) * stride + effective - size, 0)
        return total // 2, total - total // 2, out

    def conv(self, node, depthwise):
        attr = node.get("attr", {})
        inputs = node["input"]
        x = inputs[0].split(":")[0]
        kernel = self.value(inputs[1])
        if kernel is None:
            fail("%s: kernel is not a constant" % node["name"])
        if text(attr, "data_format", "NHWC") != "NHWC":
            fail("%s: only NHWC is supported" % node["name"])
        strides = ints(attr, "strides", [1, 1, 1, 1])[1:3]
        dilations = ints(attr, "dilations", [1, 1, 1, 1])[1:3]
        padding = text(attr, "padding", "VALID")
        kh, kw = kernel.shape[0], kernel.shape[1]
        n, c, h, w = self.shapes[x]
        if depthwise:
            # [H, W, C, M] -> [C*M, 1, H, W], one group per input channel
            multiplier = kernel.shape[3]
            weight = kernel.transpose(2, 3, 0, 1).reshape(c * multiplier, 1, kh, kw)
            group = c
        else:
            weight = kernel.transpose(3, 2, 0, 1)  # HWIO -> OIHW
            group = 1
        if padding == "SAME":
            top, bottom, oh = self.same_pads(h, kh, strides[0], dilations[0])
            left, right, ow = self.same_pads(w, kw, strides[1], dilations[1])
        elif padding == "VALID":
            top = bottom = left = right = 0
            oh = (h - ((kh - 1) * dilations[0] + 1)) // strides[0] + 1
            ow = (w - ((kw - 1) * dilations[1] + 1)) // strides[1] + 1
        else:
            fail("%s: padding %s is not supported" % (node["name"], padding))
        fused = [base64.b64decode(s).decode() for s in attr.get("fused_ops", {}).get("list", {}).get("s", [])]
        extra = fused[1:] if fused[:1] == ["BiasAdd"] else fused
        bias = None
        if fused[:1] == ["BiasAdd"]:
            bias = self.value(inputs[2])
            if bias is None:
                fail("%s: bias is not a constant" % node["name"])
        for op in extra:
            if op not in ("Relu", "Relu6"):
                fail("%s: fused op %s is not supported" % (node["name"], op))
        out = node["name"]
        conv_out = self.fresh(out) if extra else out
        conv_inputs = [x, self.const(out + "/weight", weight.astype(np.float32))]
        if bias is not None:
            conv_inputs.append(self.const(out + "/bias", bias.astype(np.float32).reshape(-1)))
        self.emit(
            "Conv",
            conv_inputs,
            conv_out,
            kernel_shape=[kh, kw],
            strides=strides,
            dilations=dilations,
            pads=[top, left, bottom, right],
            group=group,
        )
        self.shapes[conv_out] = [n, weight.shape[0], oh, ow]
        if extra:
            if extra == ["Relu"]:
                self.emit("Relu", [conv_out], out)
            else:
                self.relu6(conv_out, out)
            self.shapes[out] = self.shapes[conv_out]

    def relu6(self, x, out):
        # min(max(x, 0), 6) = relu(x) - relu(x - 6)
        six = self.const(self.fresh(out + "/six"), np.array(6, dtype=np.float32))
        r = self.emit("Relu", [x], self.fresh(out))
        shifted = self.emit("Sub", [x, six], self.fresh(out))
        r6 = self.emit("Relu", [shifted], self.fresh(out))
        self.emit("Sub", [r, r6], out)

    def binary(self, node, op):
        a, b = node["input"][:2]
        va, vb = self.value(a), self.value(b)
        out = node["name"]
        names = []
        shape = None
        for name, v in ((a, va), (b, vb)):
            if v is None:
                names.append(name.split(":")[0])
                shape = self.shapes[names[-1]]
            else:
                if v.ndim != 0:
                    fail("%s: only scalar constants are supported" % out)
                names.append(self.const(self.fresh(out + "/const"), v.astype(np.float32)))
        if shape is None:
            fail("%s: both sides constant" % out)
        self.emit(op, names, out)
        self.shapes[out] = shape

    def convert_node(self, node):
        op = node["op"]
        name = node["name"]
        inputs = node.get("input", [])
        if op == "Placeholder":
            return  # made by the caller
        if op == "_FusedConv2D" or op == "Conv2D":
            self.conv(node, depthwise=False)
        elif op in ("FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            self.conv(node, depthwise=True)
        elif op in ("Add", "AddV2"):
            a, b = inputs[:2]
            if self.value(a) is None and self.value(b) is None:
                self.emit("Add", [a, b], name)
                self.shapes[name] = self.shapes[a]
            else:
                self.binary(node, "Add")
        elif op == "Mul":
            a, b = inputs[:2]
            if self.value(a) is None and self.value(b) is None:
                # broadcasting NCHW with N11C-style squeeze-excite weights
                # works as is, since both are NCHW here
                self.emit("Mul", [a, b], name)
                sa, sb = self.shapes[a], self.shapes[b]
                self.shapes[name] = [max(x, y) for x, y in zip(sa, sb)]
            else:
                self.binary(node, "Mul")
        elif op == "Sub":
            self.binary(node, "Sub")
        elif op == "Relu":
            self.emit("Relu", [inputs[0]], name)
            self.shapes[name] = self.shapes[inputs[0]]
        elif op == "Relu6":
            self.relu6(inputs[0], name)
            self.shapes[name] = self.shapes[inputs[0]]
        elif op == "Sigmoid":
            self.emit("Sigmoid", [inputs[0]], name)
            self.shapes[name] = self.shapes[inputs[0]]
        elif op == "Identity":
            self.emit("Identity", [inputs[0]], name)
            self.shapes[name] = self.shapes[inputs[0]]
        elif op == "Mean":
            axes = sorted(int(a) for a in self.value(inputs[1]).reshape(-1))
            keep = node.get("attr", {}).get("keep_dims", {}).get("b", False)
            if axes != [1, 2] or not keep:
                fail("%s: only a kept spatial mean is supported" % name)
            self.emit("GlobalAveragePool", [inputs[0]], name)
            n, c, _, _ = self.shapes[inputs[0]]
            self.shapes[name] = [n, c, 1, 1]
        elif op == "ConcatV2":
            parts = inputs[:-1]
            axis = int(self.value(inputs[-1]))
            nchw_axis = {0: 0, 1: 2, 2: 3, 3: 1, -1: 1}[axis]
            self.emit("Concat", parts, name, axis=nchw_axis)
            shape = list(self.shapes[parts[0]])
            shape[nchw_axis] = sum(self.shapes[p][nchw_axis] for p in parts)
            self.shapes[name] = shape
        elif op == "ResizeBilinear":
            attr = node.get("attr", {})
            if attr.get("align_corners", {}).get("b") or attr.get("half_pixel_centers", {}).get("b"):
                fail("%s: only the asymmetric resize is supported" % name)
            size = [int(s) for s in self.value(inputs[1]).reshape(-1)]
            n, c, h, w = self.shapes[inputs[0]]
            if size[0] % h or size[1] % w:
                fail("%s: only whole scale factors are supported" % name)
            roi = self.const(self.fresh(name + "/roi"), np.array([], dtype=np.float32))
            scales = self.const(
                self.fresh(name + "/scales"),
                np.array([1, 1, size[0] // h, size[1] // w], dtype=np.float32),
            )
            self.emit(
                "Resize",
                [inputs[0], roi, scales],
                name,
                mode="linear",
                coordinate_transformation_mode="asymmetric",
            )
            self.shapes[name] = [n, c, size[0], size[1]]
        else:
            fail("op %s (%s) is not supported" % (op, name))


def main():
    if len(sys.argv) != 3:
        fail("usage: tfjs-to-onnx.py MODEL.json OUT.onnx")
    model_path, out_path = sys.argv[1], sys.argv[2]
    with open(model_path, encoding="utf-8") as f:
        model = json.load(f)
    nodes = model["modelTopology"]["node"]
    weights = read_weights(model_path, model["weightsManifest"])

    conv = Converter(nodes, weights)
    placeholder = conv.nodes.get(INPUT)
    if placeholder is None:
        fail("the model has no input %s" % INPUT)
    dims = [int(d["size"]) for d in placeholder["attr"]["shape"]["shape"]["dim"]]
    if len(dims) != 4:
        fail("the input is not an image batch")
    n, h, w, c = dims
    # The one transpose: everything after the input runs in NCHW.
    conv.emit("Transpose", ["images"], INPUT, perm=[0, 3, 1, 2])
    conv.shapes[INPUT] = [n, c, h, w]
    conv.done.add(INPUT)

    conv.convert(HEATMAPS)
    conv.convert(FEATURES)
    conv.emit("Identity", [HEATMAPS], "heatmaps")
    conv.emit("GlobalAveragePool", [FEATURES], "features")
    heat = conv.shapes[HEATMAPS]
    feat = conv.shapes[FEATURES]

    graph = helper.make_graph(
        conv.onnx_nodes,
        "content",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [n, h, w, c])],
        [
            helper.make_tensor_value_info("heatmaps", TensorProto.FLOAT, heat),
            helper.make_tensor_value_info("features", TensorProto.FLOAT, [feat[0], feat[1], 1, 1]),
        ],
        conv.initializers,
    )
    onnx_model = helper.make_model(
        graph,
        producer_name="kelvo tfjs-to-onnx",
        opset_imports=[helper.make_opsetid("", 11)],
    )
    onnx_model.ir_version = 6
    onnx.checker.check_model(onnx_model)

    data = onnx_model.SerializeToString(deterministic=True)
    part = out_path + ".part"
    with open(part, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(part, out_path)


if __name__ == "__main__":
    main()
