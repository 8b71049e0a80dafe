#pragma once
// Label angles are degrees, counter-clockwise on a y-down device.

namespace qvrender {

inline double degreesToRadians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

}  // namespace qvrender
