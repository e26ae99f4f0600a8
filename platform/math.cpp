/*
 * Implements the matrix, quaternion, box and colour operations that are too long for inline code.
 * Points are row vectors, so matrix products and Quat products both read left to right. Rotations
 * pass between the forms through Quat: an axis and angle become a quaternion and then matrix rows,
 * and a matrix is orthonormalised before its quaternion, and from that its axis and angle, is read
 * back. Degenerate input such as a zero axis or a singular matrix mostly falls back to an identity
 * value instead of raising an error.
 */
#include "platform/math.h"

#include <algorithm>

// Ties go to the lower index: (2, -2, 1) gives 0 and (1, -3, 3) gives 1.
int Point3::MaxComponent() const {
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) return 0;
    return ay >= az ? 1 : 2;
}

// ---------------------------------------------------------------------------------------
// Matrix3

bool Matrix3::IsIdentity(float eps) const {
    return Equals(Matrix3(), eps);
}

Matrix3& Matrix3::NoRot() {
    m_[0] = Point3::XAxis();
    m_[1] = Point3::YAxis();
    m_[2] = Point3::ZAxis();
    return *this;
}

// Row 0 keeps its direction; each later row loses its components along the rows before it, then is
// scaled to unit length. Rows (2,0,0) and (1,3,0) become (1,0,0) and (0,1,0). The order matters,
// since shear is taken out of the later rows. A mirrored matrix stays mirrored.
Matrix3& Matrix3::NoScale() {
    Point3 r0 = m_[0].Normalize();
    Point3 r1 = (m_[1] - r0 * DotProd(m_[1], r0)).Normalize();
    Point3 r2 = (m_[2] - r0 * DotProd(m_[2], r0) - r1 * DotProd(m_[2], r1)).Normalize();
    m_[0] = r0;
    m_[1] = r1;
    m_[2] = r2;
    return *this;
}

Matrix3& Matrix3::Translate(const Point3& p) {
    m_[3] += p;
    return *this;
}
// Post-multiplying turns the translation row too: with translation (0,1,0), a quarter turn moves
// it to (0,0,1). The PreRotate methods leave the translation as it was.
Matrix3& Matrix3::RotateX(float angle) {
    return *this = *this * RotateXMatrix(angle);
}
Matrix3& Matrix3::RotateY(float angle) {
    return *this = *this * RotateYMatrix(angle);
}
Matrix3& Matrix3::RotateZ(float angle) {
    return *this = *this * RotateZMatrix(angle);
}
// Without scaleTrans the translation row stays put, so the result equals *this * ScaleMatrix(s)
// only when the flag is set or the translation is unaffected by s.
Matrix3& Matrix3::Scale(const Point3& s, bool scaleTrans) {
    for (int i = 0; i < 3; ++i) m_[i] = m_[i] * s;
    if (scaleTrans) m_[3] = m_[3] * s;
    return *this;
}
// p is given in the space before this matrix, so it goes through the rotation/scale part before
// being added to the translation.
Matrix3& Matrix3::PreTranslate(const Point3& p) {
    m_[3] += VectorTransform(p);
    return *this;
}
Matrix3& Matrix3::PreRotateX(float angle) {
    return *this = RotateXMatrix(angle) * *this;
}
Matrix3& Matrix3::PreRotateY(float angle) {
    return *this = RotateYMatrix(angle) * *this;
}
Matrix3& Matrix3::PreRotateZ(float angle) {
    return *this = RotateZMatrix(angle) * *this;
}

Point3 Matrix3::PointTransform(const Point3& p) const {
    return m_[0] * p.x + m_[1] * p.y + m_[2] * p.z + m_[3];
}
Point3 Matrix3::VectorTransform(const Point3& v) const {
    return m_[0] * v.x + m_[1] * v.y + m_[2] * v.z;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    // Row i of the product is row i of this transformed by b (the translation row as a point).
    return Matrix3(b.VectorTransform(m_[0]), b.VectorTransform(m_[1]), b.VectorTransform(m_[2]),
                   b.PointTransform(m_[3]));
}
Matrix3 Matrix3::operator+(const Matrix3& b) const {
    return Matrix3(m_[0] + b.m_[0], m_[1] + b.m_[1], m_[2] + b.m_[2], m_[3] + b.m_[3]);
}
Matrix3 Matrix3::operator-(const Matrix3& b) const {
    return Matrix3(m_[0] - b.m_[0], m_[1] - b.m_[1], m_[2] - b.m_[2], m_[3] - b.m_[3]);
}
bool Matrix3::operator==(const Matrix3& b) const {
    return m_[0] == b.m_[0] && m_[1] == b.m_[1] && m_[2] == b.m_[2] && m_[3] == b.m_[3];
}
// The tolerance is absolute and applies to each element, translation included, so large
// translations get no extra slack.
bool Matrix3::Equals(const Matrix3& b, float eps) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(m_[i][j] - b.m_[i][j]) > eps) return false;
    return true;
}

float Matrix3::Determinant() const {
    return DotProd(m_[0], CrossProd(m_[1], m_[2]));
}

Point3 operator*(const Point3& p, const Matrix3& m) {
    return m.PointTransform(p);
}
Point3 VectorTransform(const Matrix3& m, const Point3& v) {
    return m.VectorTransform(v);
}
Point3 VectorTransform(const Point3& v, const Matrix3& m) {
    return m.VectorTransform(v);
}

// On failure out is left untouched. The result is built in a local, so out may be the same object
// as m even though a, b and c refer to its rows.
bool TryInverse(const Matrix3& m, Matrix3& out) {
    const Point3& a = m.GetRow(0);
    const Point3& b = m.GetRow(1);
    const Point3& c = m.GetRow(2);
    // The inverse of the 3x3 part has the cross products of the rows as its columns.
    Point3 bc = CrossProd(b, c), ca = CrossProd(c, a), ab = CrossProd(a, b);
    float det = DotProd(a, bc);
    if (det == 0.0f || !std::isfinite(det)) return false;
    float inv = 1.0f / det;
    Matrix3 r(Point3(bc.x, ca.x, ab.x) * inv, Point3(bc.y, ca.y, ab.y) * inv,
              Point3(bc.z, ca.z, ab.z) * inv, Point3());
    // Undoing p * A + t needs -t * inverse(A) as translation. For a scale of 2 with translation
    // (4,0,0), the inverse has scale 0.5 and translation (-2,0,0).
    r.SetTrans(-r.VectorTransform(m.GetTrans()));
    out = r;
    return true;
}

Matrix3 Inverse(const Matrix3& m) {
    Matrix3 r;
    if (!TryInverse(m, r)) return Matrix3();
    return r;
}

Matrix3 TransMatrix(const Point3& p) {
    Matrix3 m;
    m.SetTrans(p);
    return m;
}
Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3({s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}, {});
}
Matrix3 RotateXMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3({1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}, {});
}
Matrix3 RotateYMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3({c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {});
}
Matrix3 RotateZMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3({c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {});
}
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle) {
    return Quat(axis, angle).MakeMatrix();
}

Matrix3 MatrixFromNormal(const Point3& normal) {
    Point3 z = normal.Normalize();
    if (z == Point3()) return Matrix3();
    // Any axis not parallel to z gives the x row; pick the world axis least aligned with z.
    Point3 helper = std::fabs(z.x) < 0.9f ? Point3::XAxis() : Point3::YAxis();
    // For normal (0,0,1) the helper is the x axis, giving x = (0,-1,0) and y = (1,0,0). y needs no
    // normalising because z and x are perpendicular unit vectors.
    Point3 x = CrossProd(helper, z).Normalize();
    Point3 y = CrossProd(z, x);
    return Matrix3(x, y, z, {});
}

// ---------------------------------------------------------------------------------------
// Rotations

// Row-vector matrices compose left to right while the Hamilton product composes right to
// left, so a * b (a, then b) is the Hamilton product b a.
static Quat Hamilton(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat::Quat(const Point3& axis, float angle) {
    Point3 n = axis.Normalize();
    if (n == Point3()) return;  // no axis: identity
    // Half the angle, because Rotate applies the quaternion on both sides of the point. A quarter
    // turn about z gives (0, 0, 0.7071, 0.7071).
    float s = std::sin(angle * 0.5f);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(angle * 0.5f);
}

Quat::Quat(const Matrix3& mIn) {
    Matrix3 m = mIn;
    m.NoScale();
    // R (column form, v' = R v) is the transpose of the row-vector matrix: R[i][j] = m[j][i].
    auto R = [&](int i, int j) { return m.GetRow(j)[i]; };
    float trace = R(0, 0) + R(1, 1) + R(2, 2);
    // For a rotation the trace is 4w² - 1, so a positive one means |w| > 0.5 and dividing by s =
    // 4|w| is stable. Otherwise the largest diagonal entry picks the largest of x, y and z as
    // divisor. A half turn about x has diagonal (1,-1,-1): s = 4, x = 1, w = 0.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (R(2, 1) - R(1, 2)) / s;
        y = (R(0, 2) - R(2, 0)) / s;
        z = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        float s = std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0f;
        w = (R(2, 1) - R(1, 2)) / s;
        x = 0.25f * s;
        y = (R(0, 1) + R(1, 0)) / s;
        z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        float s = std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0f;
        w = (R(0, 2) - R(2, 0)) / s;
        x = (R(0, 1) + R(1, 0)) / s;
        y = 0.25f * s;
        z = (R(1, 2) + R(2, 1)) / s;
    } else {
        float s = std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0f;
        w = (R(1, 0) - R(0, 1)) / s;
        x = (R(0, 2) + R(2, 0)) / s;
        y = (R(1, 2) + R(2, 1)) / s;
        z = 0.25f * s;
    }
    Normalize();
}

// w may be near 1 or -1, since q and -q are the same rotation.
bool Quat::IsIdentity(float eps) const {
    return std::fabs(x) <= eps && std::fabs(y) <= eps && std::fabs(z) <= eps &&
           std::fabs(std::fabs(w) - 1.0f) <= eps;
}

// The formulas assume a unit quaternion; nothing is normalised here.
void Quat::MakeMatrix(Matrix3& m, bool clearTrans) const {
    float xx = x * x, yy = y * y, zz = z * z;
    float xy = x * y, xz = x * z, yz = y * z;
    float wx = w * x, wy = w * y, wz = w * z;
    // Rows are the columns of the usual column-vector rotation matrix.
    m.SetRow(0, {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)});
    m.SetRow(1, {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)});
    m.SetRow(2, {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)});
    if (clearTrans) m.SetTrans({});
}

Quat& Quat::Normalize() {
    float len = Length();
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    } else {
        *this = Quat();
    }
    return *this;
}

// Dividing by the squared length also inverts non-unit quaternions: (0,0,0,2) gives (0,0,0,0.5).
Quat Quat::Inverse() const {
    float l2 = x * x + y * y + z * z + w * w;
    if (l2 <= 0.0f) return Quat();
    return {-x / l2, -y / l2, -z / l2, w / l2};
}

// Computes q p q* with Hamilton directly, because operator* swaps its operands. The conjugate
// equals the inverse only at unit length; (0,0,0,2) would scale the point by 4.
Point3 Quat::Rotate(const Point3& p) const {
    Quat r = Hamilton(Hamilton(*this, Quat(p.x, p.y, p.z, 0.0f)), Conjugate());
    return {r.x, r.y, r.z};
}

Quat Quat::operator*(const Quat& b) const {
    return Hamilton(b, *this);
}

float QDot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Quat Slerp(const Quat& a, const Quat& bIn, float t) {
    Quat b = bIn;
    float d = QDot(a, b);
    // Negating b keeps its rotation but brings it to the near side, so the blend takes the shorter
    // arc.
    if (d < 0.0f) {
        b = -b;
        d = -d;
    }
    // Here theta is below about 0.032 radians and the division by sin(theta) loses precision, so a
    // normalised linear blend stands in.
    if (d > 0.9995f) {
        Quat r = a * (1.0f - t) + b * t;
        return r.Normalize();
    }
    float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
    float s = std::sin(theta);
    Quat r = a * (std::sin((1.0f - t) * theta) / s) + b * (std::sin(t * theta) / s);
    return r.Normalize();
}

AngAxis::AngAxis(const Quat& qIn) {
    Quat q = qIn;
    q.Normalize();
    if (q.w < 0.0f) q = -q;  // the shorter way round: angle in [0, pi]
    float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With almost no vector part the axis direction is undefined, so z with angle 0 is reported.
    if (s < 1e-7f) {
        axis = Point3::ZAxis();
        angle = 0.0f;
        return;
    }
    axis = Point3(q.x / s, q.y / s, q.z / s);
    // atan2 stays accurate for small angles, where acos(w) would not. A 270 degree turn about z,
    // flipped above, comes out as 90 degrees about -z.
    angle = 2.0f * std::atan2(s, q.w);
}

AngAxis::AngAxis(const Matrix3& m) : AngAxis(Quat(m)) {}

// ---------------------------------------------------------------------------------------
// Boxes and colours

void Box2::Rectify() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

Box2& Box2::operator+=(const IPoint2& p) {
    // An empty box still holds coordinates: adding (5,5) to the default one through min and max
    // alone would leave left and top at 0.
    if (IsEmpty()) {
        *this = Box2(p.x, p.y, p.x, p.y);
        return *this;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    return *this;
}

// No empty test is needed: the default corners are inverted at ±1e30, so the first point within
// that range replaces both.
Box3& Box3::operator+=(const Point3& p) {
    pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
    pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
    return *this;
}
Box3& Box3::operator+=(const Box3& b) {
    // Merging an empty box's inverted corners would stretch this one to ±1e30.
    if (b.IsEmpty()) return *this;
    *this += b.pmin;
    *this += b.pmax;
    return *this;
}
// Faces count as inside. An empty box contains nothing, as no value can satisfy both bounds on an
// inverted axis.
bool Box3::Contains(const Point3& p) const {
    return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
           p.z <= pmax.z;
}

// Components are clamped separately, so ratios can change: (2, 0.5, -1) becomes (1, 0.5, 0).
void Color::ClampMinMax() {
    r = std::clamp(r, 0.0f, 1.0f);
    g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
}
void AColor::ClampMinMax() {
    r = std::clamp(r, 0.0f, 1.0f);
    g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    a = std::clamp(a, 0.0f, 1.0f);
}
