// Textures as scripts see them: the texture base's size, sampler settings and
// handles; flat textures with their pixels, raw data, image loading and
// encoding and atlas packing; cube maps, volume textures and texture arrays;
// and render textures with their descriptor, surfaces and the temporary pool.
// Pixel calls on a texture that keeps no readable pixels raise EngineException.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Engine;

namespace Engine
{
    // A text file of the game's data.
    public partial class PlainTextAsset : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetText();
        [MethodImpl(MethodImplOptions.InternalCall)] extern byte[] GetBytes();

        public string text { get { return GetText(); } }
        // The text's UTF-8 bytes.
        public byte[] bytes { get { return GetBytes(); } }
    }
}

namespace Engine.Rendering
{
    public enum TextureFormat
    {
        Alpha8 = 1, ARGB4444 = 2, RGB24 = 3, RGBA32 = 4, ARGB32 = 5, ARGBFloat = 6, RGB565 = 7,
        DXT1 = 10, DXT3 = 11, DXT5 = 12, RGBA4444 = 13, BGRA32 = 14, RGBAHalf = 17, RGBAFloat = 20,
    }

    public enum FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 }
    public enum TextureWrapMode { Repeat = 0, Clamp = 1 }
    public enum AnisotropicFiltering { Disable = 0, Enable = 1, ForceEnable = 2 }
    public enum CubemapFace { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 }
    public enum RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2, Shadowmap = 3, Default = 7, DefaultHDR = 9 }
    public enum RenderTextureReadWrite { Default = 0, Linear = 1, sRGB = 2 }
    public enum TextureDimension { None = 0, Any = 1, Tex2D = 2, Tex3D = 3, Cube = 4, Tex2DArray = 5, CubeArray = 6 }

    // One colour or depth buffer of a render texture: the texture's instance
    // id (0 for none) and the device's surface.
    [StructLayout(LayoutKind.Sequential)]
    public struct RenderBufferRecord
    {
        public int instanceId;
        public IntPtr surface;
    }

    public partial class TextureBase : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetGlobalMipLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalMipLimit(int limit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAnisotropicMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAnisotropicMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAnisotropicLimits(int minimum, int maximum);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetHeight();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDepth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetFilterMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFilterMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAnisoLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMipBias(float bias);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetTexelSize(out Vector2 size);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetNativeHandle();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetNativeHandleOut(out int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetMipLevelCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int SetDeviceSideValue(int value);

        public static int masterTextureLimit { get { return GetGlobalMipLimit(); } set { SetGlobalMipLimit(value); } }
        public static AnisotropicFiltering anisotropicFiltering
        {
            get { return (AnisotropicFiltering)GetAnisotropicMode(); }
            set { SetAnisotropicMode((int)value); }
        }
        public int width { get { return GetWidth(); } }
        public int height { get { return GetHeight(); } }
        public int depth { get { return GetDepth(); } }
        public FilterMode filterMode { get { return (FilterMode)GetFilterMode(); } set { SetFilterMode((int)value); } }
        public int anisoLevel { set { SetAnisoLevel(value); } }
        public TextureWrapMode wrapMode { set { SetWrapMode((int)value); } }
        public float mipMapBias { set { SetMipBias(value); } }
        public Vector2 texelSize { get { Vector2 v; GetTexelSize(out v); return v; } }
        public int mipmapCount { get { return GetMipLevelCount(); } }
        public int GetNativeTextureHandle() { return GetNativeHandle(); }
        public void GetNativeTextureHandle(out int handle) { GetNativeHandleOut(out handle); }
        // Hands the graphics device a value for this texture; the device's answer (0 where it keeps none).
        public int SetDeviceValue(int value) { return SetDeviceSideValue(value); }
    }

    public partial class FlatTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern FlatTexture GetWhiteTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern FlatTexture GetBlackTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateTexture(FlatTexture self, int width, int height, int format, bool mips, bool linear, int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPixelFrom(int x, int y, ref ColorRGBAf color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPixelInto(int x, int y, out ColorRGBAf color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPixelBilinearInto(float u, float v, out ColorRGBAf color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPixelBlock(int x, int y, int blockWidth, int blockHeight, ColorRGBAf[] colors, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(ColorRGBA32[] colors, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixelBlock32(int x, int y, int blockWidth, int blockHeight, ColorRGBA32[] colors, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LoadRawDataFromBytes(byte[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LoadRawDataFromMemory(byte[] data, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte[] GetRawTextureData();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ColorRGBAf[] GetPixelBlock(int x, int y, int blockWidth, int blockHeight, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBA32[] GetPixels32(int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool LoadImage(byte[] data, bool markNonReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Resize(int width, int height, TextureFormat format, bool hasMipMap);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool ResizeKeepingFormat(int width, int height);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Compress(bool highQuality);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern FloatRect[] PackTextures(FlatTexture[] textures, int padding, int maximumAtlasSize, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReadPixelsFromTarget(ref FloatRect source, int destX, int destY, bool recalculateMipMaps);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte[] EncodeToPNG();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern byte[] EncodeToJPG(int quality);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetFormat();

        protected FlatTexture() {}
        public FlatTexture(int width, int height) { CreateTexture(this, width, height, (int)TextureFormat.RGBA32, true, false, 0); }
        public FlatTexture(int width, int height, TextureFormat format, bool mipmap) { CreateTexture(this, width, height, (int)format, mipmap, false, 0); }
        public FlatTexture(int width, int height, TextureFormat format, bool mipmap, bool linear) { CreateTexture(this, width, height, (int)format, mipmap, linear, 0); }

        public static FlatTexture whiteTexture { get { return GetWhiteTexture(); } }
        public static FlatTexture blackTexture { get { return GetBlackTexture(); } }
        public TextureFormat format { get { return (TextureFormat)GetFormat(); } }

        public void SetPixel(int x, int y, ColorRGBAf color) { SetPixelFrom(x, y, ref color); }
        public ColorRGBAf GetPixel(int x, int y) { ColorRGBAf c; GetPixelInto(x, y, out c); return c; }
        public ColorRGBAf GetPixelBilinear(float u, float v) { ColorRGBAf c; GetPixelBilinearInto(u, v, out c); return c; }
        public ColorRGBAf[] GetPixels(int x, int y, int blockWidth, int blockHeight, int mip) { return GetPixelBlock(x, y, blockWidth, blockHeight, mip); }
        public ColorRGBAf[] GetPixels(int mip)
        {
            int w = Math.Max(width >> mip, 1), h = Math.Max(height >> mip, 1);
            return GetPixelBlock(0, 0, w, h, mip);
        }
        public ColorRGBAf[] GetPixels() { return GetPixels(0); }
        public void SetPixels(int x, int y, int blockWidth, int blockHeight, ColorRGBAf[] colors, int mip) { SetPixelBlock(x, y, blockWidth, blockHeight, colors, mip); }
        public void SetPixels(ColorRGBAf[] colors, int mip)
        {
            int w = Math.Max(width >> mip, 1), h = Math.Max(height >> mip, 1);
            SetPixelBlock(0, 0, w, h, colors, mip);
        }
        public void SetPixels(ColorRGBAf[] colors) { SetPixels(colors, 0); }
        public ColorRGBA32[] GetPixels32() { return GetPixels32(0); }
        public void SetPixels32(ColorRGBA32[] colors) { SetPixels32(colors, 0); }
        public void LoadRawTextureData(byte[] data) { LoadRawDataFromBytes(data); }
        // The first `size` bytes of the data.
        public void LoadRawTextureData(byte[] data, int size) { LoadRawDataFromMemory(data, size); }
        public void Apply() { Apply(true, false); }
        public void Apply(bool updateMipmaps) { Apply(updateMipmaps, false); }
        public bool LoadImage(byte[] data) { return LoadImage(data, false); }
        public bool Resize(int width, int height) { return ResizeKeepingFormat(width, height); }
        public FloatRect[] PackTextures(FlatTexture[] textures, int padding, int maximumAtlasSize) { return PackTextures(textures, padding, maximumAtlasSize, false); }
        public void ReadPixels(FloatRect source, int destX, int destY, bool recalculateMipMaps) { ReadPixelsFromTarget(ref source, destX, destY, recalculateMipMaps); }
        public byte[] EncodeToJPG() { return EncodeToJPG(75); }
    }

    public partial class CubemapTexture : FlatTexture
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateCubemap(CubemapTexture self, int size, int format, bool mips);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPixelFrom(int face, int x, int y, ref ColorRGBAf color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPixelInto(int face, int x, int y, out ColorRGBAf color);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBAf[] GetPixels(CubemapFace face, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(ColorRGBAf[] colors, CubemapFace face, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public new extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SmoothEdges(int smoothRegionWidthInPixels);

        public CubemapTexture(int size, TextureFormat format, bool mipmap) { CreateCubemap(this, size, (int)format, mipmap); }

        public void SetPixel(CubemapFace face, int x, int y, ColorRGBAf color) { SetPixelFrom((int)face, x, y, ref color); }
        public ColorRGBAf GetPixel(CubemapFace face, int x, int y) { ColorRGBAf c; GetPixelInto((int)face, x, y, out c); return c; }
    }

    public partial class VolumeTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateVolume(VolumeTexture self, int width, int height, int depth, int format, bool mips);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBAf[] GetPixels(int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBA32[] GetPixels32(int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(ColorRGBAf[] colors, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(ColorRGBA32[] colors, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);

        public VolumeTexture(int width, int height, int depth, TextureFormat format, bool mipmap) { CreateVolume(this, width, height, depth, (int)format, mipmap); }
    }

    public partial class FlatTextureArray : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateArray(FlatTextureArray self, int width, int height, int slices, int format, bool mips, bool linear);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(ColorRGBAf[] colors, int slice, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(ColorRGBA32[] colors, int slice, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBAf[] GetPixels(int slice, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBA32[] GetPixels32(int slice, int mip);

        public FlatTextureArray(int width, int height, int slices, TextureFormat format, bool mipmap, bool linear)
        {
            CreateArray(this, width, height, slices, (int)format, mipmap, linear);
        }
    }

    // Cube maps in layers: six faces per cube, the same size and format for all.
    public partial class CubemapArrayTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateCubemapArray(CubemapArrayTexture self, int faceSize, int cubeCount, int format, bool mips, bool linear);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCubeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels(ColorRGBAf[] colors, int face, int cube, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPixels32(ColorRGBA32[] colors, int face, int cube, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBAf[] GetPixels(int face, int cube, int mip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBA32[] GetPixels32(int face, int cube, int mip);

        public CubemapArrayTexture(int faceSize, int cubeCount, TextureFormat format, bool mipmap, bool linear)
        {
            CreateCubemapArray(this, faceSize, cubeCount, (int)format, mipmap, linear);
        }
        public int cubeCount { get { return GetCubeCount(); } }
    }

    // A texture whose memory the device commits tile by tile.
    public partial class PartiallyResidentTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreatePartiallyResident(PartiallyResidentTexture self, int width, int height, int format, int mipCount, bool linear);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdateTile(int tileX, int tileY, int mip, ColorRGBA32[] colors);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdateTileBytes(int tileX, int tileY, int mip, byte[] data);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearTile(int tileX, int tileY, int mip);

        public PartiallyResidentTexture(int width, int height, TextureFormat format, int mipCount, bool linear)
        {
            CreatePartiallyResident(this, width, height, (int)format, mipCount, linear);
        }
    }

    public partial class RenderTargetTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern RenderTargetTexture GetTemporary(int width, int height, int depthBuffer, RenderTextureFormat format, RenderTextureReadWrite readWrite, int antiAliasing);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReleaseTemporary(RenderTargetTexture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RenderTargetTexture GetActive();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetActive(RenderTargetTexture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasStencil(RenderTargetTexture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorBuffer(RenderTargetTexture self, out RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetDepthBuffer(RenderTargetTexture self, out RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateRenderTexture(RenderTargetTexture self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidth(int width);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHeight(int height);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsPowerOfTwo();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDepthBits();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDepthBits(int bits);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSrgbConversion(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColorFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMipChain(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAutoGenerateMips(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDimension();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDimension(int dimension);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsCube();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIsCube(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsVolume();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIsVolume(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVolumeDepth(int depth);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetAntiAliasing();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAntiAliasing(int samples);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetRandomWrite();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRandomWrite(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Create();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Release();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsCreated();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DiscardContents();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DiscardContentsSelective(bool color, bool depth);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MarkRestoreExpected();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GenerateMips();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalShaderProperty(string propertyName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetNativeColorHandle();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetNativeColorHandleOut(out int handle);

        public RenderTargetTexture() { CreateRenderTexture(this); }
        public RenderTargetTexture(int width, int height, int depth)
        {
            CreateRenderTexture(this);
            SetWidth(width);
            SetHeight(height);
            SetDepthBits(depth);
        }

        public static RenderTargetTexture GetTemporary(int width, int height) { return GetTemporary(width, height, 0, RenderTextureFormat.Default, RenderTextureReadWrite.Default, 1); }
        public static RenderTargetTexture active { get { return GetActive(); } set { SetActive(value); } }

        public new int width { get { return base.width; } set { SetWidth(value); } }
        public new int height { get { return base.height; } set { SetHeight(value); } }
        public bool isPowerOfTwo { get { return GetIsPowerOfTwo(); } }
        public new int depth { get { return GetDepthBits(); } set { SetDepthBits(value); } }
        public bool sRGB { set { SetSrgbConversion(value); } }
        public RenderTextureFormat format { set { SetColorFormat((int)value); } }
        public bool useMipMap { set { SetMipChain(value); } }
        public bool autoGenerateMips { set { SetAutoGenerateMips(value); } }
        public TextureDimension dimension { get { return (TextureDimension)GetDimension(); } set { SetDimension((int)value); } }
        public bool isCubemap { get { return GetIsCube(); } set { SetIsCube(value); } }
        public bool isVolume { get { return GetIsVolume(); } set { SetIsVolume(value); } }
        public int volumeDepth { set { SetVolumeDepth(value); } }
        public int antiAliasing { get { return GetAntiAliasing(); } set { SetAntiAliasing(value); } }
        public bool enableRandomWrite { get { return GetRandomWrite(); } set { SetRandomWrite(value); } }
        public bool IsCreated() { return GetIsCreated(); }
        // The graphics API's handle of the colour target; 0 before it is created.
        public new int GetNativeTextureHandle() { return GetNativeColorHandle(); }
        public new void GetNativeTextureHandle(out int handle) { GetNativeColorHandleOut(out handle); }
        // A texture whose engine object is gone gives the empty record.
        public RenderBufferRecord colorBuffer { get { RenderBufferRecord r; GetColorBuffer(this, out r); return r; } }
        public RenderBufferRecord depthBuffer { get { RenderBufferRecord r; GetDepthBuffer(this, out r); return r; } }
    }
}
