#include "export/ExportOptions.h"

#include <libheif/heif.h>

namespace ExportFormats {

bool isAvailable(ExportFormat format) {
    if (format == ExportFormat::heic)
        return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    return true;
}

}  // namespace ExportFormats
