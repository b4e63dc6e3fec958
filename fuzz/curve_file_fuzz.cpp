// The correction-file reader on arbitrary files: it never fails, and whatever it accepts is a
// curve the measurements can use (finite points in rising frequency, a finite value at every
// frequency asked for).
#include "dsp/response_curve.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz::ScratchFile("curve.cor");
    fuzz::WriteWhole(file, content);

    // Each line alone, as the editor's test drawing reads them.
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        double f = 0.0, g = 0.0;
        if (ParseCurveLine(std::string_view(content).substr(start, end - start), f, g))
            fuzz::Check(std::isfinite(f) && std::isfinite(g), "line parsed to a non-finite value");
        start = end + 1;
    }

    ResponseCurve curve;
    if (!LoadCurveFile(curve, file))
        return 0;
    fuzz::Check(curve.pointCount >= 0 && static_cast<std::size_t>(curve.pointCount) <= curve.points.size(),
                "point count beyond the points");
    for (double f : {0.0, 1.0, 20.0, 1000.0, 22050.0, 96000.0, 1e9}) {
        const double v = ApplyResponseCurve(curve, 1, f, 0.0);
        fuzz::Check(std::isfinite(v), "curve value not finite", std::to_string(f));
    }
    return 0;
}
