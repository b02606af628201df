#pragma once
// A sidecar in the form another photo tool writes (a rating and develop
// settings as attributes, no packet wrapper). The sidecar round-trip check
// and the store check both edit it and look for what must survive.

namespace StoreTest {

inline constexpr char lightroomSidecar[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
    "    xmp:Rating=\"2\"\n"
    "    crs:Exposure2012=\"+0.35\"\n"
    "    crs:WhiteBalance=\"As Shot\">\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>";

}  // namespace StoreTest
