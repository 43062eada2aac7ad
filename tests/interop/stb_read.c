/* Reads an image file with stb_image and writes what it decoded:
 *   stb_read IN OUT.raw  ->  "<width> <height> <channels>\n" then the rows, top row first.
 * Exit status 2 when stb_image refuses the file. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 0);
    if (pixels == NULL) {
        fprintf(stderr, "stb_image: %s\n", stbi_failure_reason());
        return 2;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) return 1;
    fprintf(out, "%d %d %d\n", width, height, channels);
    fwrite(pixels, 1, (size_t)width * (size_t)height * (size_t)channels, out);
    fclose(out);
    stbi_image_free(pixels);
    return 0;
}
