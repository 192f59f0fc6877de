// The second pass's page record reader: pairs through its own buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pagerast2/pass_two.h"
#include "pagerast2/stream_reader.h"
#include "support/build/stream_builder.h"

namespace {

TEST(StreamReader, PairsComeBackAcrossRefillsAndACutPairEndsThem) {
  // More records than two buffers hold, then half a pair.
  testutil::StreamBuilder b(testutil::StreamHead{});
  const size_t head = b.bytes().size();
  const int32_t records = 20000;
  for (int32_t i = 0; i < records; ++i) b.CharacterRecord(i % 7, i % 2550, i % 100, i % 128, i % 55);
  const std::string stream = b.Word(pagestream::Escape).bytes();
  ASSERT_GT(stream.size() - head, 2 * pass2::detail::kRecordBuffer);

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(stream.data(), 1, stream.size(), f);
  fseek(f, static_cast<long>(head), SEEK_SET);
  pass2::Pass2.input = f;
  pass2::StartPageRecords();
  uint32_t yx = 1, fcp = 1;
  for (int32_t i = 0; i < records; ++i) {
    ASSERT_TRUE(pass2::ReadPair(&yx, &fcp)) << i;
    ASSERT_EQ(yx, static_cast<uint32_t>(pagestream::EncodeYx(i % 7, i % 2550))) << i;
    ASSERT_EQ(fcp, static_cast<uint32_t>(pagestream::EncodeCharacter(i % 100, i % 128, i % 55))) << i;
  }
  EXPECT_FALSE(pass2::ReadPair(&yx, &fcp));
  EXPECT_EQ(yx, 0u);
  EXPECT_EQ(fcp, 0u);
  EXPECT_FALSE(pass2::ReadPair(&yx, &fcp));
  pass2::Pass2.input = nullptr;
  fclose(f);
}

}  // namespace
