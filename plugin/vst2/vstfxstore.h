/*  Layout of the VST 2 preset files (".fxp" program, ".fxb" bank), as the
    VST 3 wrapper writes them around the state chunk so that a VST 3 host can
    load a project saved with the VST 2 plug-in. All fields are big-endian on
    disk. The file is included inside a namespace: it must not include
    anything.
*/
#ifndef MURVANE_VSTFXSTORE_H
#define MURVANE_VSTFXSTORE_H

struct fxProgram
{
    int chunkMagic;     // 'CcnK'
    int byteSize;       // size of this chunk, excluding chunkMagic and byteSize
    int fxMagic;        // 'FxCk' (parameters) or 'FPCh' (opaque chunk)
    int version;
    int fxID;           // the plug-in's unique ID
    int fxVersion;
    int numParams;
    char prgName[28];

    union
    {
        float params[1];
        struct { int size; char chunk[1]; } data;
    } content;
};

struct fxBank
{
    int chunkMagic;     // 'CcnK'
    int byteSize;       // size of this chunk, excluding chunkMagic and byteSize
    int fxMagic;        // 'FxBk' (programs) or 'FBCh' (opaque chunk)
    int version;
    int fxID;
    int fxVersion;
    int numPrograms;
    int currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1];
        struct { int size; char chunk[1]; } data;
    } content;
};

#endif
