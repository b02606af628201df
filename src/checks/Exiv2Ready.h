#pragma once
// exiv2 wants its XMP parser and BMFF support set up once per process, before
// any thread reads metadata; the check modes call this before they use it.

namespace CheckSupport {

void exiv2Ready();

}  // namespace CheckSupport
