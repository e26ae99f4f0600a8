/*
 * Pins the conventions of the math types that other geometry code depends on: points are row
 * vectors, products of matrices and of quaternions apply the left factor first, and positive
 * angles follow the right-hand rule. Exact comparison is used where small whole numbers make the
 * arithmetic exact, and a tolerance where roots or trigonometry round. Degenerate input, such as
 * zero vectors, singular matrices and empty boxes, has a defined result that is checked too.
 */
#include "platform/math.h"

#include <gtest/gtest.h>

namespace {

// The tolerance is absolute and applies to each component by itself. A failure is reported at
// these lines, not at the caller's.
void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Point3, ArithmeticAndProducts) {
    Point3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, Point3(5, 7, 9));
    EXPECT_EQ(b - a, Point3(3, 3, 3));
    EXPECT_EQ(-a, Point3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, Point3(2, 4, 6));
    EXPECT_EQ(2.0f * a, Point3(2, 4, 6));
    EXPECT_EQ(b / 2.0f, Point3(2, 2.5f, 3));
    EXPECT_EQ(a * b, Point3(4, 10, 18)) << "component-wise";
    EXPECT_FLOAT_EQ(DotProd(a, b), 32.0f);
    EXPECT_EQ(CrossProd(Point3::XAxis(), Point3::YAxis()), Point3::ZAxis());
    EXPECT_EQ(a ^ b, CrossProd(a, b));
    EXPECT_FLOAT_EQ(a % b, 32.0f);
    EXPECT_FLOAT_EQ(Length(Point3(3, 4, 0)), 5.0f);
    EXPECT_FLOAT_EQ(LengthSquared(Point3(3, 4, 0)), 25.0f);
    ExpectNear(Normalize(Point3(0, 3, 4)), Point3(0, 0.6f, 0.8f));
    EXPECT_EQ(Normalize(Point3()), Point3()) << "a zero vector stays zero, never NaN";
    EXPECT_EQ(FNormalize(Point3()), Point3());
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[2], 3.0f);
    // The result is an index, chosen by absolute value: |-7| beats 2, so the answer is 1 and not
    // 2.
    EXPECT_EQ(Point3(0, -7, 2).MaxComponent(), 1);
}

TEST(Matrix3, PointsAreRowVectorsOnTheLeft) {
    // p * A * B applies A first: scale by 2, then move by (1, 0, 0).
    Matrix3 m = ScaleMatrix(Point3(2, 2, 2)) * TransMatrix(Point3(1, 0, 0));
    EXPECT_EQ(Point3(1, 1, 1) * m, Point3(3, 2, 2));
    // With the order swapped the move gets scaled as well: (1,1,1) moves to (2,1,1), then doubles
    // to (4,2,2).
    Matrix3 other = TransMatrix(Point3(1, 0, 0)) * ScaleMatrix(Point3(2, 2, 2));
    EXPECT_EQ(Point3(1, 1, 1) * other, Point3(4, 2, 2));
    EXPECT_EQ(m.GetTrans(), Point3(1, 0, 0));
    EXPECT_EQ(m.GetRow(0), Point3(2, 0, 0));
    EXPECT_EQ(VectorTransform(m, Point3(1, 1, 1)), Point3(2, 2, 2)) << "no translation";
    m.NoTrans();
    EXPECT_EQ(m.GetTrans(), Point3());
    EXPECT_EQ(Point3(1, 1, 1) * m, Point3(2, 2, 2));
}

TEST(Matrix3, RotationsFollowTheRightHandRule) {
    ExpectNear(Point3::XAxis() * RotateZMatrix(HALFPI), Point3::YAxis());
    ExpectNear(Point3::YAxis() * RotateXMatrix(HALFPI), Point3::ZAxis());
    ExpectNear(Point3::ZAxis() * RotateYMatrix(HALFPI), Point3::XAxis());
    // The axis has length 5 but the result is that of a unit axis, so callers need not normalize
    // it first.
    ExpectNear(Point3::XAxis() * RotAngleAxisMatrix(Point3(0, 0, 5), HALFPI), Point3::YAxis());
    Matrix3 m;
    // RotateZ and Translate append to the matrix, so they act after what it already holds: the x
    // axis turns to y, then rises by 1 to (0,1,1).
    m.RotateZ(HALFPI);
    m.Translate(Point3(0, 0, 1));
    ExpectNear(Point3::XAxis() * m, Point3(0, 1, 1));
    Matrix3 pre;
    pre.Translate(Point3(1, 0, 0));
    pre.PreRotateZ(HALFPI);  // rotate first, then translate
    ExpectNear(Point3::XAxis() * pre, Point3(1, 1, 0));
}

TEST(Matrix3, InverseUndoesTheTransform) {
    Matrix3 m = ScaleMatrix(Point3(2, 3, 0.5f)) * RotateXMatrix(0.3f) * RotateZMatrix(1.1f) *
                TransMatrix(Point3(4, -5, 6));
    Matrix3 inv = Inverse(m);
    EXPECT_TRUE((m * inv).Equals(Matrix3(), 1e-5f));
    EXPECT_TRUE((inv * m).Equals(Matrix3(), 1e-5f));
    Point3 p(0.7f, -1.2f, 3.3f);
    ExpectNear(p * m * inv, p, 1e-4f);

    // A zero y scale flattens space onto a plane, so no inverse exists. TryInverse reports this,
    // while Inverse returns the identity, which a caller cannot tell from a real answer.
    Matrix3 singular = ScaleMatrix(Point3(1, 0, 1));
    Matrix3 out;
    EXPECT_FALSE(TryInverse(singular, out));
    EXPECT_TRUE(Inverse(singular).IsIdentity()) << "documented result for a singular matrix";
    // Mirroring one axis makes the determinant negative, which Parity reports as true.
    EXPECT_TRUE(ScaleMatrix(Point3(1, 1, -1)).Parity());
}

TEST(Matrix3, NoScaleKeepsRotation) {
    Matrix3 m = ScaleMatrix(Point3(3, 3, 3)) * RotateZMatrix(0.5f) * TransMatrix(Point3(1, 2, 3));
    // NoScale leaves the translation row alone, and NoRot then clears the rotation but still keeps
    // the move by (1,2,3).
    m.NoScale();
    EXPECT_TRUE(m.Equals(RotateZMatrix(0.5f) * TransMatrix(Point3(1, 2, 3)), 1e-5f));
    m.NoRot();
    EXPECT_TRUE(m.Equals(TransMatrix(Point3(1, 2, 3))));
}

TEST(Quat, MatrixMatchesAxisRotation) {
    const Point3 axis = Normalize(Point3(1, 2, 3));
    const float angle = 0.8f;
    Quat q(axis, angle);
    EXPECT_TRUE(q.MakeMatrix().Equals(RotAngleAxisMatrix(axis, angle), 1e-5f));
    Point3 p(0.5f, -2, 1);
    ExpectNear(q.Rotate(p), p * q.MakeMatrix());
    ExpectNear(Point3::XAxis() * Quat(Point3::ZAxis(), HALFPI).MakeMatrix(), Point3::YAxis());

    // MakeMatrix into an existing matrix keeps its translation unless told otherwise.
    Matrix3 m = TransMatrix(Point3(1, 2, 3));
    q.MakeMatrix(m);
    EXPECT_EQ(m.GetTrans(), Point3(1, 2, 3));
    q.MakeMatrix(m, true);
    EXPECT_EQ(m.GetTrans(), Point3());
}

TEST(Quat, CompositionFollowsMatrixOrder) {
    Quat a(Point3::XAxis(), 0.4f), b(Point3::YAxis(), 1.2f);
    EXPECT_TRUE((a * b).MakeMatrix().Equals(a.MakeMatrix() * b.MakeMatrix(), 1e-5f));
    EXPECT_TRUE((a * a.Inverse()).IsIdentity(1e-6f));
}

TEST(Quat, RoundTripsThroughMatrixAndAngAxis) {
    Quat q(Normalize(Point3(-1, 0.5f, 2)), 2.5f);
    Quat back(q.MakeMatrix());
    // q and -q describe the same rotation and the matrix cannot tell them apart, so the sign of
    // the dot product is ignored.
    EXPECT_NEAR(std::fabs(QDot(q, back)), 1.0f, 1e-5f);
    Quat scaled(ScaleMatrix(Point3(2, 2, 2)) * q.MakeMatrix());
    EXPECT_NEAR(std::fabs(QDot(q, scaled)), 1.0f, 1e-5f) << "scale is ignored";
    AngAxis aa(q);
    EXPECT_NEAR(aa.angle, 2.5f, 1e-5f);
    ExpectNear(aa.axis, Normalize(Point3(-1, 0.5f, 2)));
    // Braces are needed here: with round brackets this would declare a function instead of a
    // variable.
    AngAxis none{Quat()};
    EXPECT_EQ(none.angle, 0.0f);
    // Halfway from no rotation to 1 radian about z is 0.5 radians about the same axis.
    Quat half = Slerp(Quat(), Quat(Point3::ZAxis(), 1.0f), 0.5f);
    EXPECT_NEAR(AngAxis(half).angle, 0.5f, 1e-5f);
}

TEST(Box2, EmptyAndGrowing) {
    Box2 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.W(), 0);
    // The first point added to an empty box becomes both of its corners.
    b += IPoint2(5, 7);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b, Box2(5, 7, 5, 7));
    b += IPoint2(2, 10);
    EXPECT_EQ(b, Box2(2, 7, 5, 10));
    // Both corners belong to the box, so sizes count cells: 5 - 2 + 1 = 4 wide and 10 - 7 + 1 = 4
    // high.
    EXPECT_EQ(b.W(), 4);
    EXPECT_EQ(b.H(), 4);
    EXPECT_TRUE(b.Contains(IPoint2(2, 10)));
    EXPECT_FALSE(b.Contains(IPoint2(6, 8)));
    Box2 r(10, 10, 0, 0);
    r.Rectify();
    EXPECT_EQ(r, Box2(0, 0, 10, 10));
}

TEST(Colors, ClampAndConvert) {
    Color c(1.5f, -0.5f, 0.25f);
    c.ClampMinMax();
    EXPECT_EQ(c, Color(1.0f, 0.0f, 0.25f));
    AColor a(c, 0.5f);
    EXPECT_EQ(Color(a), c);
    EXPECT_EQ(a.a, 0.5f);
    Ray r(Point3(0, 0, 1), Point3(0, 0, -2));
    // The direction is used at its given length, not normalized: z = 1 + 0.5 * -2 = 0.
    EXPECT_EQ(r.At(0.5f), Point3());
}

}  // namespace
