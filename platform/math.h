// Point, matrix and quaternion math with the host's conventions.
//
// Single precision throughout. Points are row vectors: a point is transformed by
// multiplying it on the left of a matrix, `p * M`, and `p * A * B` applies A first.
// Matrix3 is an affine 4x3 matrix stored as four rows: rows 0-2 are the images of the
// x, y and z axes, row 3 is the translation.
//
// Rotations follow the right-hand rule: a positive angle about an axis turns
// counter-clockwise when seen from the tip of the axis looking back at the origin.
// Angles are in radians.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

using DWORD = std::uint32_t;

constexpr float PI = 3.14159265358979323846f;
constexpr float TWOPI = 2.0f * PI;
constexpr float HALFPI = 0.5f * PI;

inline constexpr float DegToRad(float degrees) {
    return degrees * (PI / 180.0f);
}
inline constexpr float RadToDeg(float radians) {
    return radians * (180.0f / PI);
}

// ---------------------------------------------------------------------------------------
// Point2

class Point2 {
  public:
    float x = 0.0f, y = 0.0f;

    constexpr Point2() = default;
    constexpr Point2(float x_, float y_) : x(x_), y(y_) {}

    // Component access by index 0 (x) or 1 (y).
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    float Length() const { return std::sqrt(x * x + y * y); }
    constexpr float LengthSquared() const { return x * x + y * y; }
    // The point scaled to unit length; a zero point stays zero.
    Point2 Normalize() const {
        float len = Length();
        return len > 0.0f ? Point2(x / len, y / len) : Point2();
    }

    constexpr Point2 operator-() const { return {-x, -y}; }
    constexpr Point2 operator+(const Point2& b) const { return {x + b.x, y + b.y}; }
    constexpr Point2 operator-(const Point2& b) const { return {x - b.x, y - b.y}; }
    // Component-wise product and quotient.
    constexpr Point2 operator*(const Point2& b) const { return {x * b.x, y * b.y}; }
    constexpr Point2 operator/(const Point2& b) const { return {x / b.x, y / b.y}; }
    constexpr Point2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Point2 operator/(float s) const { return {x / s, y / s}; }
    Point2& operator+=(const Point2& b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    Point2& operator-=(const Point2& b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    Point2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    Point2& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }
    constexpr bool operator==(const Point2& b) const { return x == b.x && y == b.y; }
    constexpr bool operator!=(const Point2& b) const { return !(*this == b); }
};

constexpr Point2 operator*(float s, const Point2& p) {
    return p * s;
}
inline float Length(const Point2& p) {
    return p.Length();
}
constexpr float LengthSquared(const Point2& p) {
    return p.LengthSquared();
}
inline Point2 Normalize(const Point2& p) {
    return p.Normalize();
}
constexpr float DotProd(const Point2& a, const Point2& b) {
    return a.x * b.x + a.y * b.y;
}

// Integer point, for screen positions.
class IPoint2 {
  public:
    int x = 0, y = 0;
    constexpr IPoint2() = default;
    constexpr IPoint2(int x_, int y_) : x(x_), y(y_) {}
    constexpr IPoint2 operator+(const IPoint2& b) const { return {x + b.x, y + b.y}; }
    constexpr IPoint2 operator-(const IPoint2& b) const { return {x - b.x, y - b.y}; }
    constexpr bool operator==(const IPoint2& b) const { return x == b.x && y == b.y; }
    constexpr bool operator!=(const IPoint2& b) const { return !(*this == b); }
};

// ---------------------------------------------------------------------------------------
// Point3

class Point3 {
  public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Point3() = default;
    constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Point3 Origin() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Point3 XAxis() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Point3 YAxis() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Point3 ZAxis() { return {0.0f, 0.0f, 1.0f}; }

    // Component access by index 0 (x), 1 (y) or 2 (z).
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    // The point scaled to unit length; a zero point stays zero.
    Point3 Normalize() const {
        float len = Length();
        return len > 0.0f ? Point3(x / len, y / len, z / len) : Point3();
    }
    // Scales this point to unit length in place (a zero point stays zero).
    Point3& Unify() { return *this = Normalize(); }
    // Index of the component with the largest magnitude.
    int MaxComponent() const;

    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+(const Point3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Point3 operator-(const Point3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    // Component-wise product and quotient.
    constexpr Point3 operator*(const Point3& b) const { return {x * b.x, y * b.y, z * b.z}; }
    constexpr Point3 operator/(const Point3& b) const { return {x / b.x, y / b.y, z / b.z}; }
    constexpr Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    // Cross product (a ^ b) and dot product (a % b), as the host spells them.
    constexpr Point3 operator^(const Point3& b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    constexpr float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; }
    Point3& operator+=(const Point3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Point3& operator-=(const Point3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Point3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Point3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }
    constexpr bool operator!=(const Point3& b) const { return !(*this == b); }
};

constexpr Point3 operator*(float s, const Point3& p) {
    return p * s;
}
constexpr float DotProd(const Point3& a, const Point3& b) {
    return a % b;
}
constexpr Point3 CrossProd(const Point3& a, const Point3& b) {
    return a ^ b;
}
inline float Length(const Point3& p) {
    return p.Length();
}
constexpr float LengthSquared(const Point3& p) {
    return p.LengthSquared();
}
// True when no coordinate is infinite or NaN.
inline bool IsFinite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Halfway between two points, (a + b) * 0.5 as written, except that points beyond half the
// float range (whose sum overflows) are halved before they are added: the same value
// wherever the sum is finite, and a finite one for any two finite points.
inline Point3 Midpoint(const Point3& a, const Point3& b) {
    const Point3 sum = a + b;
    if (IsFinite(sum) || !IsFinite(a) || !IsFinite(b)) return sum * 0.5f;
    return a * 0.5f + b * 0.5f;
}
inline Point3 Normalize(const Point3& p) {
    return p.Normalize();
}
// Same as Normalize; kept under the host's second name.
inline Point3 FNormalize(const Point3& p) {
    return p.Normalize();
}
inline float Distance(const Point3& a, const Point3& b) {
    return (a - b).Length();
}

// Homogeneous point, for projections.
class Point4 {
  public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr Point4() = default;
    constexpr Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Point4(const Point3& p, float w_) : x(p.x), y(p.y), z(p.z), w(w_) {}
    constexpr bool operator==(const Point4& b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }
};

// ---------------------------------------------------------------------------------------
// Matrix3

class Quat;
class AngAxis;

class Matrix3 {
  public:
    // The identity.
    constexpr Matrix3() : m_{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}} {}
    constexpr Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3)
        : m_{r0, r1, r2, r3} {}

    static constexpr Matrix3 Identity() { return Matrix3(); }
    static constexpr Matrix3 Zero() { return Matrix3({}, {}, {}, {}); }

    // Row i (0-3); row 3 is the translation.
    constexpr const Point3& GetRow(int i) const { return m_[i & 3]; }
    void SetRow(int i, const Point3& p) { m_[i & 3] = p; }
    Point3& operator[](int i) { return m_[i & 3]; }
    constexpr const Point3& operator[](int i) const { return m_[i & 3]; }
    // Column j (0-2) of the 4x3 matrix as a homogeneous point (rows 0-3 of that column).
    Point4 GetColumn(int j) const { return {m_[0][j], m_[1][j], m_[2][j], m_[3][j]}; }
    // Column j (0-2) of the rotation part.
    Point3 GetColumn3(int j) const { return {m_[0][j], m_[1][j], m_[2][j]}; }

    constexpr const Point3& GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p; }

    void IdentityMatrix() { *this = Matrix3(); }
    void ZeroMatrix() { *this = Zero(); }
    bool IsIdentity(float eps = 1e-6f) const;
    // Drops the translation: only the rotation/scale part stays.
    Matrix3& NoTrans() {
        m_[3] = Point3();
        return *this;
    }
    // Drops rotation and scale: only the translation stays.
    Matrix3& NoRot();
    // Removes scale and shear, keeping rotation and translation (Gram-Schmidt on rows).
    Matrix3& NoScale();
    // Rotation/scale part only, as a new matrix.
    Matrix3 RotationPart() const {
        Matrix3 r = *this;
        return r.NoTrans();
    }

    // Post-multiplies by an elementary transform: M = M * T. Applied after what M does.
    Matrix3& Translate(const Point3& p);
    Matrix3& RotateX(float angle);
    Matrix3& RotateY(float angle);
    Matrix3& RotateZ(float angle);
    Matrix3& Scale(const Point3& s, bool scaleTrans = false);
    // Pre-multiplies: M = T * M. Applied before what M does.
    Matrix3& PreTranslate(const Point3& p);
    Matrix3& PreRotateX(float angle);
    Matrix3& PreRotateY(float angle);
    Matrix3& PreRotateZ(float angle);

    Point3 PointTransform(const Point3& p) const;
    // Transforms a direction: rotation/scale part only.
    Point3 VectorTransform(const Point3& v) const;

    Matrix3 operator*(const Matrix3& b) const;
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    Matrix3 operator+(const Matrix3& b) const;
    Matrix3 operator-(const Matrix3& b) const;
    bool operator==(const Matrix3& b) const;
    bool operator!=(const Matrix3& b) const { return !(*this == b); }
    bool Equals(const Matrix3& b, float eps = 1e-5f) const;

    // Determinant of the 3x3 rotation/scale part.
    float Determinant() const;
    // True when the matrix mirrors (negative determinant).
    bool Parity() const { return Determinant() < 0.0f; }

  private:
    Point3 m_[4];
};

// Transforms a point: row vector times matrix, translation included.
Point3 operator*(const Point3& p, const Matrix3& m);
// Transforms a direction: translation ignored.
Point3 VectorTransform(const Matrix3& m, const Point3& v);
Point3 VectorTransform(const Point3& v, const Matrix3& m);
// The inverse of an affine matrix. A singular matrix (determinant zero) yields the identity;
// use TryInverse to tell the two apart.
Matrix3 Inverse(const Matrix3& m);
// Inverse(m), kept per thread for the last matrix asked for and compared byte for byte, so
// the answer is a fresh inverse's: a script converting many points through one node's
// transform, or a tool casting a ray on every mouse move, inverts it once.
inline const Matrix3& CachedInverse(const Matrix3& m) {
    thread_local struct {
        Matrix3 m, inverse;
        bool valid = false;
    } last;
    if (!last.valid || std::memcmp(&last.m, &m, sizeof m) != 0) {
        last.m = m;
        last.inverse = Inverse(m);
        last.valid = true;
    }
    return last.inverse;
}
bool TryInverse(const Matrix3& m, Matrix3& out);

Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// Rotation about an arbitrary axis through the origin (the axis need not be unit length).
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);
// A right-handed frame whose z row is the given direction (unit or not), translation zero.
Matrix3 MatrixFromNormal(const Point3& normal);

// ---------------------------------------------------------------------------------------
// Rotations

class AngAxis {
  public:
    Point3 axis{0.0f, 0.0f, 1.0f};
    float angle = 0.0f;

    constexpr AngAxis() = default;
    constexpr AngAxis(const Point3& axis_, float angle_) : axis(axis_), angle(angle_) {}
    constexpr AngAxis(float x, float y, float z, float angle_) : axis(x, y, z), angle(angle_) {}
    explicit AngAxis(const Quat& q);
    explicit AngAxis(const Matrix3& m);

    AngAxis& Set(const Point3& axis_, float angle_) {
        axis = axis_;
        angle = angle_;
        return *this;
    }
    constexpr bool operator==(const AngAxis& b) const { return axis == b.axis && angle == b.angle; }
};

// Unit quaternion (x, y, z vector part; w scalar part). Composition follows the matrix
// convention: `a * b` is the rotation a followed by b, so
// (a * b).MakeMatrix() == a.MakeMatrix() * b.MakeMatrix().
class Quat {
  public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Rotation by `angle` about `axis` (right-hand rule; the axis need not be unit length).
    Quat(const Point3& axis, float angle);
    explicit Quat(const AngAxis& aa) : Quat(aa.axis, aa.angle) {}
    // The rotation of a matrix (scale removed first).
    explicit Quat(const Matrix3& m);

    static constexpr Quat Identity() { return Quat(); }
    void SetIdentity() { *this = Quat(); }
    bool IsIdentity(float eps = 1e-6f) const;

    // Writes the rotation into the 3x3 part of m; the translation of m is kept unless
    // `clearTrans` is set.
    void MakeMatrix(Matrix3& m, bool clearTrans = false) const;
    Matrix3 MakeMatrix() const {
        Matrix3 m;
        MakeMatrix(m, true);
        return m;
    }

    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    Quat& Normalize();
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    // Inverse rotation (the conjugate divided by the squared length).
    Quat Inverse() const;
    Point3 Vector() const { return {x, y, z}; }
    // Rotates a point by this quaternion (same result as p * MakeMatrix()).
    Point3 Rotate(const Point3& p) const;

    Quat operator-() const { return {-x, -y, -z, -w}; }
    Quat operator*(const Quat& b) const;
    Quat& operator*=(const Quat& b) { return *this = *this * b; }
    Quat operator+(const Quat& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Quat operator-(const Quat& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    Quat operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Quat& b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }
    constexpr bool operator!=(const Quat& b) const { return !(*this == b); }
};

float QDot(const Quat& a, const Quat& b);
// Spherical interpolation along the shorter arc; t in [0, 1].
Quat Slerp(const Quat& a, const Quat& b, float t);
inline Quat Inverse(const Quat& q) {
    return q.Inverse();
}
inline void MakeMatrix(const Quat& q, Matrix3& m) {
    q.MakeMatrix(m, true);
}

// ---------------------------------------------------------------------------------------
// Screen rectangles, rays and colours

// Screen rectangle in integer pixels, edges inclusive, y growing downwards. An empty
// rectangle has right < left or bottom < top.
class Box2 {
  public:
    int left = 0, top = 0, right = -1, bottom = -1;

    constexpr Box2() = default;
    constexpr Box2(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr Box2(const IPoint2& a, const IPoint2& b)
        : left(a.x < b.x ? a.x : b.x),
          top(a.y < b.y ? a.y : b.y),
          right(a.x < b.x ? b.x : a.x),
          bottom(a.y < b.y ? b.y : a.y) {}

    constexpr bool IsEmpty() const { return right < left || bottom < top; }
    void SetEmpty() { *this = Box2(); }
    // Swaps sides so that left <= right and top <= bottom.
    void Rectify();
    constexpr int W() const { return IsEmpty() ? 0 : right - left + 1; }
    constexpr int H() const { return IsEmpty() ? 0 : bottom - top + 1; }
    constexpr IPoint2 Center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr bool Contains(const IPoint2& p) const {
        return !IsEmpty() && p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    // Grows to include the point (an empty box becomes the point).
    Box2& operator+=(const IPoint2& p);
    constexpr bool operator==(const Box2& b) const {
        return left == b.left && top == b.top && right == b.right && bottom == b.bottom;
    }
};

// Axis-aligned 3D box; empty until a point is added.
class Box3 {
  public:
    Point3 pmin{1e30f, 1e30f, 1e30f};
    Point3 pmax{-1e30f, -1e30f, -1e30f};

    constexpr Box3() = default;
    constexpr Box3(const Point3& a, const Point3& b) : pmin(a), pmax(b) {}
    constexpr bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    void Init() { *this = Box3(); }
    Box3& operator+=(const Point3& p);
    Box3& operator+=(const Box3& b);
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return IsEmpty() ? Point3() : pmax - pmin; }
    bool Contains(const Point3& p) const;
};

class Ray {
  public:
    Point3 p;    // origin
    Point3 dir;  // direction (not necessarily unit length)
    constexpr Ray() = default;
    constexpr Ray(const Point3& p_, const Point3& dir_) : p(p_), dir(dir_) {}
    constexpr Point3 At(float t) const { return p + dir * t; }
};

class Color {
  public:
    float r = 0.0f, g = 0.0f, b = 0.0f;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    constexpr explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    constexpr explicit operator Point3() const { return {r, g, b}; }
    // Clamps every component to [0, 1].
    void ClampMinMax();
    constexpr Color operator+(const Color& c) const { return {r + c.r, g + c.g, b + c.b}; }
    constexpr Color operator-(const Color& c) const { return {r - c.r, g - c.g, b - c.b}; }
    constexpr Color operator*(const Color& c) const { return {r * c.r, g * c.g, b * c.b}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s}; }
    constexpr Color operator/(float s) const { return {r / s, g / s, b / s}; }
    Color& operator+=(const Color& c) {
        r += c.r;
        g += c.g;
        b += c.b;
        return *this;
    }
    Color& operator*=(float s) {
        r *= s;
        g *= s;
        b *= s;
        return *this;
    }
    constexpr bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b; }
    constexpr bool operator!=(const Color& c) const { return !(*this == c); }
};
constexpr Color operator*(float s, const Color& c) {
    return c * s;
}

// Colour with alpha, floats; alpha 1 is opaque.
class AColor {
  public:
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    constexpr AColor() = default;
    constexpr AColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr explicit AColor(const Color& c, float a_ = 1.0f) : r(c.r), g(c.g), b(c.b), a(a_) {}
    constexpr explicit operator Color() const { return {r, g, b}; }
    void ClampMinMax();
    constexpr AColor operator+(const AColor& c) const {
        return {r + c.r, g + c.g, b + c.b, a + c.a};
    }
    constexpr AColor operator-(const AColor& c) const {
        return {r - c.r, g - c.g, b - c.b, a - c.a};
    }
    constexpr AColor operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    AColor& operator+=(const AColor& c) {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    constexpr bool operator==(const AColor& c) const {
        return r == c.r && g == c.g && b == c.b && a == c.a;
    }
    constexpr bool operator!=(const AColor& c) const { return !(*this == c); }
};
constexpr AColor operator*(float s, const AColor& c) {
    return c * s;
}
