/* Deflate of one sheet's XML by zlib (levels 1, 2), ISA-L's igzip (levels
 * 0-3) and libdeflate (levels 1-6, in independent 1 MB pieces: it has no
 * streaming interface), with each one's output size and time, and the three
 * CRC-32s. The XML is a sheet taken out of a written workbook:
 *
 *   unzip -p out.xlsx xl/worksheets/sheet1.xml > sheet1.xml
 *   cc -O2 bench/deflate_levels.c -o deflate_levels -lz -lisal -ldeflate
 *   ./deflate_levels sheet1.xml
 *
 * (libisal-dev, zlib1g-dev and libdeflate-dev.) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>
#include <isa-l.h>
#include <libdeflate.h>
static double now(){struct timespec t;clock_gettime(CLOCK_MONOTONIC,&t);return t.tv_sec+t.tv_nsec*1e-9;}
int main(int argc,char**argv){
  FILE*f=fopen(argv[1],"rb");fseek(f,0,SEEK_END);long n=ftell(f);fseek(f,0,SEEK_SET);
  unsigned char*d=malloc(n);fread(d,1,n,f);fclose(f);
  size_t chunk=256*1024; unsigned char*out=malloc(4*1024*1024);
  for(int lvl=1;lvl<=2;lvl++){
    z_stream z;memset(&z,0,sizeof z);deflateInit2(&z,lvl,Z_DEFLATED,-15,8,Z_DEFAULT_STRATEGY);
    double t=now();long tot=0;
    for(long i=0;i<n;i+=chunk){long m=n-i<chunk?n-i:chunk;z.next_in=d+i;z.avail_in=m;int fl=i+m>=n?Z_FINISH:Z_NO_FLUSH;
      do{z.next_out=out;z.avail_out=4*1024*1024;deflate(&z,fl);tot+=4*1024*1024-z.avail_out;}while(z.avail_out==0);}
    printf("zlib %d: %ld %.3f s\n",lvl,tot,now()-t);deflateEnd(&z);
  }
  for(int lvl=0;lvl<=3;lvl++){
    struct isal_zstream s; isal_deflate_init(&s); s.level=lvl; static unsigned char lb[ISAL_DEF_LVL3_DEFAULT]; s.level_buf=lb; s.level_buf_size=lvl==0?0:(lvl==1?ISAL_DEF_LVL1_DEFAULT:lvl==2?ISAL_DEF_LVL2_DEFAULT:ISAL_DEF_LVL3_DEFAULT);
    double t=now();long tot=0;
    for(long i=0;i<n;i+=chunk){long m=n-i<chunk?n-i:chunk;s.next_in=d+i;s.avail_in=m;s.end_of_stream=i+m>=n;
      do{s.next_out=out;s.avail_out=4*1024*1024;int r=isal_deflate(&s);if(r){printf("err %d\n",r);return 1;}tot+=4*1024*1024-s.avail_out;}while(s.avail_in>0||(s.end_of_stream&&s.internal_state.state!=ZSTATE_END));}
    printf("isal %d: %ld %.3f s\n",lvl,tot,now()-t);
  }
  for(int lvl=1;lvl<=6;lvl++){
    struct libdeflate_compressor*c=libdeflate_alloc_compressor(lvl);size_t ch=1<<20;
    double t=now();long tot=0;
    for(long i=0;i<n;i+=ch){long m=n-i<ch?n-i:ch;tot+=libdeflate_deflate_compress(c,d+i,m,out,4*1024*1024);}
    printf("libdeflate %d (1 MB independent): %ld %.3f s\n",lvl,tot,now()-t);libdeflate_free_compressor(c);
  }
  double t=now();unsigned long c=crc32(0,d,n);printf("zlib crc %.3f s\n",now()-t);
  t=now();unsigned c2=crc32_gzip_refl(0,d,n);printf("isal crc %.3f s %d\n",now()-t,c==c2);
  t=now();unsigned c3=libdeflate_crc32(0,d,n);printf("libdeflate crc %.3f s %d\n",now()-t,c==c3);
}
