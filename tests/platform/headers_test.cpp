/*
 * Pulls the platform headers into one translation unit, so clashing declarations stop the build,
 * and pins IntList's size.
 */
#include <gtest/gtest.h>

#include "platform/bit_array.h"
#include "platform/int_list.h"
#include "platform/math.h"
#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"
#include "platform/tab.h"
#include "platform/tri_mesh.h"
#include "support/mesh_fixtures.h"

TEST(Headers, IntListStaysCompact) { EXPECT_EQ(sizeof(IntList), 20u); }
